// The fuzzy duplicate finder.
#pragma once

void find_duplicates();

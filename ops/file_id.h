// FILE_ID.DIZ: the description an archive carries.
#pragma once

// Unpacks FILE_ID.DIZ from the row's archive and stores it as its description.
void load_file_id(int row);

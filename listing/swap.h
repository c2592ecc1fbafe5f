// The DOS build's memory swapper: the three tables leave memory while an
// outside program runs and come back afterwards.
#pragma once

void swap_out();
void swap_in();

// The memory swapper (the tables stay in memory until it is built).
#include "listing/swap.h"

void swap_out() {}
void swap_in() {}

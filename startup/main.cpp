// Program entry.
#include "startup/startup.h"

// Hands the command line to kestrel_main, whose result is the exit code.
int main(int argc, char** argv) { return kestrel_main(argc, argv); }

/*
 * Hands the command line to RunProgram and returns its result as exit status.
 */
#include "app/driver.h"

int main(int argc, char** argv) { return tavro::RunProgram(argc, argv); }

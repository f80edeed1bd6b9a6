// The run sequence from start to exit code.
#pragma once

int RunProgram(int argc, char** argv);

// The parameter file: KEYWORD=value lines, ";" comments, read once to apply and once
// more after the trace file is open to echo its keyword lines into the trace.
#pragma once
#include <string>

// False when the file can't be opened; true once every line has been handled.
// Records the name as parameterFile before it tries to open it.
bool ReadParameterFile(const std::string& name, bool echo);

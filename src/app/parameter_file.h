// The parameter file: KEYWORD=value lines, ";" comments, read once to apply; after the
// trace file is open its keyword lines, as that read found them, are echoed into the trace.
#pragma once
#include <string>

namespace tavro {

// False when the file can't be opened; true once every line has been handled.
// Records the name as parameterFile before it tries to open it.
struct Run;

bool ReadParameterFile(Run& run, const std::string& name, bool echo);

}  // namespace tavro

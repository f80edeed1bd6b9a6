// A batch over several lines at once (LINES= above 1): one thread per line, the
// jobs dealt in the batch's order to the next free line.
#pragma once

namespace tavro {

struct Run;

// Opens the lines, runs the jobs on them and ends the run: the final box, RERUN=, the
// traces closed, the end signal and pause; the exit code.  A fatal error before any
// line runs (the batch file, a setting a device refuses, no line that opens) unwinds
// to the caller with every line already opened closed again.
int RunOnLines(Run& run);

}  // namespace tavro

// What one run of the program owns: its settings, what it learns, the command
// line and batch file it reads, the port and the terminal; the console it draws on
// and the clock it counts on are the ones it is given: the driver's, or a test's own.  The driver makes one
// for the run and drops it at the end; every layer below gets the parts it needs
// by reference, so nothing of one run outlives it.
#pragma once
#include "app/batch_file.h"
#include "app/command_line.h"
#include "app/line_jobs.h"
#include "console/console.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "port/port.h"
#include "term/terminal.h"
#include "xfer/line_pump.h"

namespace tavro {

struct Run {
    // The status display, whose owner filled the console's report tables with it.
    Console& console;
    Settings settings;
    RunState runState;
    CommandLine commandLine;
    BatchReader batch;
    // The console's tables, which the driver chose: the port, the terminal and each
    // job's transfer report through them.
    const Reports& reports;
    Port port;
    Terminal terminal;
    ConverterAnswers answers{port, settings};
    // Held for the console calls the driver makes itself; a run on several lines
    // holds it for every console call of its lines.
    ConsoleLock consoleLock;

    Run(Console& display, const Reports& consoleReports, const TickClock& clock = kRealTickClock)
        : console(display),
          reports(consoleReports),
          port(settings, runState, reports, clock),
          terminal(port, settings, runState, reports) {
        AnswerThrough(terminal, answers);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

}  // namespace tavro

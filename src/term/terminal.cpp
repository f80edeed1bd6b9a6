// The terminal's making and unmaking.
#include "term/terminal.h"

#include "term/host_screen.h"
#include "term/type_learning.h"

namespace tavro {

Terminal::Terminal(Port& linePort, const Settings& runSettings, RunState& lineState, const Reports& lineReports)
    : port(linePort), settings(runSettings), runState(lineState), reports(lineReports), screen(BlankHostScreen()) {}

// Here, where what it learns is a complete type.
Terminal::~Terminal() = default;

}  // namespace tavro

// The terminal's making and unmaking.
#include "term/terminal.h"

#include "term/host_screen.h"
#include "term/type_learning.h"

Terminal::Terminal(Port& runPort) : port(runPort), settings(runPort.settings), screen(BlankHostScreen()) {}

// Here, where what it learns is a complete type.
Terminal::~Terminal() = default;

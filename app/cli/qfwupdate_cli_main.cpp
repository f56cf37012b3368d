// qfwupdate-cli: the firmware update utility for terminals.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/cli_program.h"
#include "platform/signal_hold.h"

int main(int argc, char** argv) {
  // First, before any thread starts: they inherit the blocked stop signals.
  // Once a job has begun to change a bridge, the program ends with that
  // job's status and report, whenever a stop request comes.
  qfw::SignalHold signals(STDERR_FILENO, nullptr, qfw::AfterTheFirstHold::HeldToTheEnd);
  qfw::cli::Console console{.out = std::cout,
                            .err = std::cerr,
                            .in = std::cin,
                            .inputIsTerminal = ::isatty(STDIN_FILENO) == 1,
                            .outputIsTerminal = ::isatty(STDOUT_FILENO) == 1 &&
                                                        qfw::cli::CanRedrawLines(std::getenv("TERM"))};
  return qfw::cli::RunCliProgram(std::vector<std::string>(argv + 1, argv + argc), console,
                                 qfw::ReadProcessEnvironment(), QFW_VERSION,
                                 {.hold = signals, .raise = [&signals](int signal) { signals.Deliver(signal); }});
}

// `station`: the production line on the command line. Its input is checked
// whole before any port is opened. Returns the exit status.
#pragma once

#include <istream>
#include <ostream>

#include "cli/Invocation.h"

namespace cli {

int RunStation(const Invocation& invocation, std::istream& in, std::ostream& out, std::ostream& err,
               bool terminal);

}  // namespace cli

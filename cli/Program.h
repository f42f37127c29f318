// The whole run of a parsed command line: input checks, the adapters, the
// summary, JSON and the report. Returns the exit status.
#pragma once

#include <istream>
#include <ostream>

#include "cli/Invocation.h"

namespace cli {

int RunProgram(const Invocation& invocation, std::istream& in, std::ostream& out, std::ostream& err,
               bool terminal);

}  // namespace cli

// The run of a parsed command line: the command given, with its console.
#pragma once

#include <istream>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"

namespace cli {

ExitStatus RunProgram(const Invocation& invocation, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal);

}  // namespace cli

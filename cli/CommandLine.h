// The program's arguments: the options before the command, the commands of
// the table with their own options, their help and their checks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/ExitStatus.h"
#include "cli/GlobalOptions.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandOptions.h"

namespace cli {

// The command given, with its options parsed and checked.
struct Invocation {
    std::shared_ptr<const Command> command;
    GlobalOptions options;
    std::string ledgerVariable;  // KESTRUNE_LEDGER, empty when not set
};

struct ParsedCommandLine {
    // Nothing when the program is done: after --help or --version (Ok) or a
    // usage error that is already printed (Usage).
    std::optional<Invocation> invocation;
    ExitStatus exitStatus = ExitStatus::Ok;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace cli

// One command of the program: its options on its own CLI11 command, its
// checks, and its run.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "cli/ExitStatus.h"
#include "cli/GlobalOptions.h"
#include "cli/console/Console.h"

namespace CLI {
class App;
}

namespace cli {

// What a run may use besides its own options.
struct CommandContext {
    const GlobalOptions& options;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool terminal;
    Console& console;
    // KESTRUNE_LEDGER, empty when not set: it stands for a --ledger not given.
    std::string ledgerVariable;

    // The ledger a command's --ledger names, or else KESTRUNE_LEDGER.
    std::string Ledger(const std::string& given) const {
        return given.empty() ? ledgerVariable : given;
    }
};

class Command {
public:
    virtual ~Command() = default;
    // Registers its options (and subcommands) on the command made for it.
    virtual void AddOptions(CLI::App& command) = 0;
    // Once parsed, before the program's own checks: a usage error, or empty.
    virtual std::string Check() const { return {}; }
    virtual ExitStatus Run(const CommandContext& context) const = 0;
};

}  // namespace cli

// The program's commands, in the order its --help lists them: the one
// place that names them, says what each needs, and makes it.
#pragma once

#include <memory>
#include <vector>

#include "cli/commands/Command.h"

namespace cli {

struct CommandEntry {
    const char* name;
    const char* help;
    bool needsPort;         // a -p (or KESTRUNE_PORT) before anything runs
    bool searchesDataBaud;  // --data-baud auto unless it is given
    std::unique_ptr<Command> (*make)();
};

const std::vector<CommandEntry>& CommandTable();

}  // namespace cli

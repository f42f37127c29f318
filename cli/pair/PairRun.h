// `pair --slave S --master M`: two adapters as a fixed pair. Both are read,
// the slave made slave and discoverable, the master master with the slave's
// address as its peer and (unless a pin is given) the slave's PIN; the given
// settings on both. Each side is written as `write` writes, and the two
// runs wait for each other: both backed up before either writes, both
// verified before either is reset.
#pragma once

#include <string>

#include "cli/ExitStatus.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandOptions.h"

namespace cli {

// The pair's own options; the link and the output are the program's.
struct PairOptions {
    std::string slavePort;
    std::string masterPort;
    SettingsOptions settings;
    WriteOptions write;  // without --dry-run
    // Both sides warm reset into data mode, then data over the air both
    // ways: ok only once it came through.
    bool prove = false;
};

// Failed when either side failed (both backups named), Usage for bad input
// (nothing sent).
ExitStatus RunPair(const CommandContext& context, const PairOptions& options);

}  // namespace cli

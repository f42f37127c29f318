// `pair --slave S --master M`: two adapters as a fixed pair. Both are read,
// the slave made slave and discoverable, the master master with the slave's
// address as its peer and (unless a pin is given) the slave's PIN; the given
// settings on both. Each side is written as `write` writes, and the two
// runs wait for each other: both backed up before either writes, both
// verified before either is reset.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "cli/console/Console.h"
#include "cli/ExitStatus.h"
#include "cli/GlobalOptions.h"

namespace cli {

struct PairRequest {
    std::string slavePort;
    std::string masterPort;
    std::vector<std::string> assignments;
    std::vector<std::string> fromFiles;
    bool resetAfter = false;
    // Both sides warm reset into data mode, then data over the air both
    // ways: ok only once it came through.
    bool prove = false;
    bool noVerify = false;
    std::string ledger;  // empty: no ledger rows
    connection::LinkOptions link;
    OutputOptions output;
};

// Failed when either side failed (both backups named), Usage for bad input
// (nothing sent).
ExitStatus RunPair(const PairRequest& invocation, std::istream& in, Console& console);

}  // namespace cli

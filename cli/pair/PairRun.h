// `pair --slave S --master M`: two adapters as a fixed pair. Both are read,
// the slave made slave and discoverable, the master master with the slave's
// address as its peer and (unless a pin is given) the slave's PIN; the given
// settings on both. Each side is written as `write` writes, and the two
// runs wait for each other: both backed up before either writes, both
// verified before either is reset.
#pragma once

#include <istream>

#include "cli/console/Console.h"
#include "cli/Invocation.h"

namespace cli {

// The exit status: 0, 1 when either side failed (both backups named), 2
// for bad input (nothing sent).
int RunPair(const Invocation& invocation, std::istream& in, Console& console);

}  // namespace cli

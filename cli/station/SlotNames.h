// --slots FILE: which of the file's slots a port is, by what stays with a
// hub's socket (location:) or with the adapter (serial:), whatever name
// the system gives the port.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/ports/PortDetails.h"
#include "station/SlotsFile.h"

namespace cli {

// The first slot whose selector the port matches; nothing when none does.
std::optional<std::string> SlotNamed(const PortDetails& port,
                                     const std::vector<station::NamedSlot>& slots);

}  // namespace cli

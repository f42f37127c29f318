// Runs one command on every port at once, each on its own session and
// thread; one adapter's failure never stops the others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/AdapterConnection.h"
#include "cli/AdapterResult.h"
#include "cli/Console.h"
#include "cli/Invocation.h"

namespace cli {

// The command's work on an open session. It sets result.ok and fills the
// rest of result; the runner fills port and seconds.
using AdapterTask =
    std::function<void(AdapterConnection& connection, PortOutput& output, AdapterResult& result)>;

// Results in the order of ports.
std::vector<AdapterResult> RunOnPorts(const std::vector<std::string>& ports,
                                      const LinkOptions& link, Console& console,
                                      const AdapterTask& task);

}  // namespace cli

// Runs one command on every port at once, each on its own session and
// thread; one adapter's failure never stops the others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "connection/AdapterConnection.h"
#include "jobs/AdapterResult.h"
#include "cli/console/Console.h"
#include "cli/GlobalOptions.h"

namespace cli {

// The command's work on an open session. It sets result.ok and fills the
// rest of result; the runner fills port and seconds.
using AdapterTask = std::function<void(connection::AdapterConnection& connection,
                                       PortOutput& output, jobs::AdapterResult& result)>;

// Results in the order of ports.
std::vector<jobs::AdapterResult> RunOnPorts(const std::vector<std::string>& ports,
                                            const connection::LinkOptions& link, Console& console,
                                            const AdapterTask& task);

}  // namespace cli

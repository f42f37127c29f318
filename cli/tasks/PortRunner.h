// Runs one command on every port at once, each on its own session and
// thread; one adapter's failure never stops the others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/GlobalOptions.h"
#include "cli/console/Console.h"
#include "connection/AdapterConnection.h"
#include "station/AdapterRecord.h"

namespace cli {

// One adapter's run: its record, and the fields the command adds to its
// --json object.
struct PortResult {
    station::AdapterRecord record;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    bool Ok() const { return station::Succeeded(record.outcome); }
};

// The command's work on an open session. It sets record.outcome (failed
// until it does) and fills what it learns of the adapter; the runner fills
// port, seconds and time.
using AdapterTask = std::function<void(connection::AdapterConnection& connection,
                                       PortOutput& output, PortResult& result)>;

// Results in the order of ports; each record begins as common (the
// command, the profile, the name asked for).
std::vector<PortResult> RunOnPorts(const std::vector<std::string>& ports,
                                   const connection::LinkOptions& link, Console& console,
                                   const station::AdapterRecord& common, const AdapterTask& task);

}  // namespace cli

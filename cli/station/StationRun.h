// `station`: the production line on the command line. Its input is checked
// whole before any port is opened. Returns the exit status.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandOptions.h"

namespace cli {

// The station's own options; the ports, the link and the output are the
// program's.
struct StationOptions {
    SettingsOptions settings;
    bool resetAfter = false;
    std::vector<std::string> watchDirs;
    std::string slotsFile;  // --slots: named slots by location: or serial:
    size_t count = 0;       // 0: until stopped
    bool retest = false;
    std::string stationName;  // empty: the host name
    std::string labelFile;
    std::string labelDir;
    std::string labelCommand;
    std::string ledger;       // empty: KESTRUNE_LEDGER, else the default place
    std::string httpAddress;  // empty: no page
    std::string httpTokenFile;
    std::string operatorName;  // --operator; the page may name another
    bool scan = false;         // each adapter waits for its unit's code
    std::string scanPattern;   // ECMAScript, the whole code; empty: any
    std::string onResult;      // a command run with each result's JSON; empty: none
    double onResultSeconds = 30;
    std::vector<std::string> prove;  // --prove: the golden adapters' ports
};

ExitStatus RunStation(const CommandContext& context, const StationOptions& given);

}  // namespace cli

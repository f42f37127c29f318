// `station`: the production line on the command line. Its input is checked
// whole before any port is opened. Returns the exit status.
#pragma once

#include <stddef.h>

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/GlobalOptions.h"

namespace cli {

struct StationRequest {
    std::vector<std::string> ports;
    connection::LinkOptions link;
    OutputOptions output;
    std::vector<std::string> assignments;
    std::vector<std::string> fromFiles;
    bool resetAfter = false;
    std::vector<std::string> watchDirs;
    std::string slotsFile;  // --slots: named slots by location: or serial:
    size_t count = 0;       // 0: until stopped
    bool retest = false;
    std::string stationName;  // empty: the host name
    std::string labelFile;
    std::string labelDir;
    std::string labelCommand;
    std::string ledger;       // empty for the default place
    std::string httpAddress;  // empty: no page
    std::string httpTokenFile;
    std::string operatorName;  // --operator; the page may name another
    bool scan = false;         // each adapter waits for its unit's code
    std::string scanPattern;   // ECMAScript, the whole code; empty: any
    std::string onResult;      // a command run with each result's JSON; empty: none
    double onResultSeconds = 30;
};

ExitStatus RunStation(const StationRequest& invocation, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal);

}  // namespace cli

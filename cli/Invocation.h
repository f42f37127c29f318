// What the command line asked for, once parsed; no I/O here.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "connection/LinkOptions.h"

namespace cli {

enum class Command {
    Ports,
    Read,
    Write,
    Diff,
    Default,
    Backup,
    Restore,
    Reset,
    KeyGet,
    KeySet,
    KeyClear,
    Pair,
    Station,
    LedgerList,
    LedgerPush,
};

struct OutputOptions {
    bool json = false;
    std::string reportFile;  // empty: no CSV report
    bool verbose = false;
    bool quiet = false;
};

struct Invocation {
    Command command = Command::Ports;
    std::vector<std::string> ports;
    connection::LinkOptions link;
    OutputOptions output;

    // write, diff, pair
    std::vector<std::string> assignments;
    std::vector<std::string> fromFiles;
    // write, restore, default
    bool resetAfter = false;
    bool noVerify = false;
    bool dryRun = false;
    // restore
    bool anyKey = false;
    // read
    bool showPin = false;
    // ports
    bool watch = false;
    // default
    bool keepPairings = false;
    // backup, restore
    std::string file;
    // key get|set|clear
    uint16_t key = 0;
    std::vector<uint16_t> words;
    std::optional<uint16_t> stores;
    // pair
    std::string slavePort;
    std::string masterPort;

    // station (with fromFiles, assignments and resetAfter)
    std::vector<std::string> watchDirs;
    size_t count = 0;  // 0: until stopped
    bool retest = false;
    std::string stationName;  // empty: the host name
    std::string labelFile;
    std::string labelDir;
    std::string labelCommand;
    // write, restore, default: a row per adapter when given; ledger list:
    // empty for the default place.
    std::string ledger;
    // ledger list; address in upper case, since as YYYY-MM-DDTHH:MM:SSZ
    std::string ledgerAddress;
    std::string ledgerSince;
    bool csv = false;
    bool retryRefused = false;  // ledger push: rows the server refused go again
    std::string httpAddress;    // empty: no page
    std::string httpTokenFile;
};

}  // namespace cli

// The options given before the command, which every command may use; no
// I/O here.
#pragma once

#include <string>
#include <vector>

#include "connection/LinkOptions.h"

namespace cli {

struct OutputOptions {
    bool json = false;
    std::string reportFile;  // empty: no CSV report
    bool verbose = false;
    bool quiet = false;
};

struct GlobalOptions {
    std::vector<std::string> ports;
    connection::LinkOptions link;
    OutputOptions output;
};

}  // namespace cli

// What the benchmarks of whole programs share: their arguments, their own
// state folder, and a paced line to each adapter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/LineProxy.h"

namespace bench {

struct ProgramBench {
    std::string cli;
    std::string work;
    std::vector<std::string> ports;
    // --usb-latency MS, one a port where given: the bridge each adapter sits behind.
    std::vector<uint32_t> latencies;
    int runs = 3;
    std::vector<std::unique_ptr<LineProxy>> proxies;
};

// --cli PROGRAM --work DIR --port ADAPTER_TERMINAL... [--runs N]; then the
// state folder in DIR (backups go there, not to the user's) and a started
// proxy per port. False after saying why on stderr: the benchmark exits 2.
bool StartProgramBench(int argc, char** argv, const char* name, ProgramBench& bench);

}  // namespace bench

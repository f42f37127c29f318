/*
 * Reads name and value pairs from the command line into ProgramBench. It points XDG_STATE_HOME at
 * a state folder under the work directory. It then creates and starts one LineProxy per --port at
 * kBitRate and kBitsPerByte.
 */
#include "bench/ProgramBench.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>

namespace bench {

bool StartProgramBench(int argc, char** argv, const char* name, ProgramBench& bench) {
    // Unknown names are skipped along with their value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--cli") {
            bench.cli = argv[i + 1];
        } else if (option == "--work") {
            bench.work = argv[i + 1];
        } else if (option == "--port") {
            bench.ports.push_back(argv[i + 1]);
        } else if (option == "--usb-latency") {
            // atoi gives 0 for text that is not a number.
            bench.latencies.push_back(static_cast<uint32_t>(std::atoi(argv[i + 1])));
        } else if (option == "--runs") {
            bench.runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    // An even argc leaves a name without its value.
    if (bench.cli.empty() || bench.work.empty() || bench.ports.empty() || argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: %s --cli PROGRAM --work DIR --port ADAPTER_TERMINAL... [--runs N]\n",
                     name);
        return false;
    }
    setenv("XDG_STATE_HOME", (bench.work + "/state").c_str(), 1);
    for (const std::string& port : bench.ports) {
        bench.proxies.push_back(std::make_unique<LineProxy>(kBitRate, kBitsPerByte));
        std::string error;
        // Stops at the first failure; proxies already made stay in bench.proxies.
        if (!bench.proxies.back()->Start(port, &error)) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace bench

// kestrune-adapter: a Bluetooth RS-232 adapter played on a pseudo-terminal.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "adapter/AdapterMachine.h"
#include "adapter/AirRadio.h"
#include "adapter/EventLoop.h"
#include "adapter/Options.h"
#include "adapter/PsStores.h"
#include "adapter/Pty.h"
#include "adapter/StoreDirectory.h"
#include "adapter/Trace.h"

namespace {

using namespace adapter;

// Prints the error after the program name and returns exit status 1.
int Fail(const std::string& error) {
    std::fprintf(stderr, "kestrune-adapter: %s\n", error.c_str());
    return 1;
}

// The delivery state ships with the program: beside it in a build tree,
// in ../share/kestrune/ once installed.
std::string ShippedFactoryStore() {
    char path[PATH_MAX];
    // readlink adds no terminator, so only n bytes are used. If it fails, the path is left
    // relative to the working directory.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "stores/factory.psr";
    const std::string program(path, static_cast<size_t>(n));
    // Keeps the trailing slash: "/opt/k/bin/kestrune-adapter" gives "/opt/k/bin/".
    const std::string dir = program.substr(0, program.rfind('/') + 1);
    const std::string beside = dir + "stores/factory.psr";
    const std::string installed = dir + "../share/kestrune/factory.psr";
    // The installed copy wins only when the build-tree copy is absent and the installed one
    // exists; otherwise the build-tree path is returned, even when neither exists.
    if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) {
        return installed;
    }
    return beside;
}

int RunAdapter(const Options& options) {
    std::FILE* traceFile = nullptr;
    // "-" sends the trace to standard output; an empty path leaves traceFile null, so Trace writes
    // nothing.
    if (options.tracePath == "-") {
        traceFile = stdout;
    } else if (!options.tracePath.empty()) {
        traceFile = std::fopen(options.tracePath.c_str(), "w");
        if (traceFile == nullptr) return Fail("cannot open the trace file " + options.tracePath);
    }
    Trace trace(traceFile);

    std::string error;
    PsStores stores;
    const std::string factoryTemplate =
        options.factoryFile.empty() ? ShippedFactoryStore() : options.factoryFile;
    std::unique_ptr<StoreDirectory> storeDirectory =
        StoreDirectory::Open(options.storeDir, factoryTemplate, stores, stderr, error);
    // Open fills stores and returns null with error set on failure.
    if (!storeDirectory) return Fail(error);

    // Signals are blocked before the symlink exists, so that a stop can
    // never leave it behind.
    EventLoop loop(options.pace, TimeUs{options.usbLatencyMs} * 1000, trace);
    if (!loop.Prepare(error)) return Fail(error);
    std::unique_ptr<AirRadio> air;
    if (!options.airDir.empty()) {
        air = AirRadio::Open(options.airDir, options.airFaults, trace, error);
        if (!air) return Fail(error);
        loop.SetAir(air.get(), &stores);
    }
    Pty pty;
    if (!pty.Open(error)) return Fail(error);
    // The link is placed only after the terminal exists, since it points at the terminal's path.
    if (!options.linkPath.empty() && !PlaceLink(options.linkPath, pty.Path(), error)) {
        return Fail(error);
    }

    // The ready line comes first, even when the trace goes to standard
    // output too: scripts wait for it. Bytes sent before the machine runs
    // wait in the terminal.
    std::printf("kestrune-adapter: ready on %s", pty.Path().c_str());
    if (!options.linkPath.empty()) std::printf(" (link: %s)", options.linkPath.c_str());
    std::printf("\n");
    std::fflush(stdout);
    MachineOptions machineOptions = options.machine;
    if (options.pace) {
        // Pacing derives each byte's duration from the line bit rate and the link mode's bits per
        // byte.
        machineOptions.linkTiming.byteTimeUs = link::ByteTimeUs(kLineBitRate, kLinkModeBitsPerByte);
    }
    AdapterMachine machine(stores, *storeDirectory, machineOptions, trace, 0);

    const int status = loop.Run(pty.MasterFd(), machine, error);
    // The link is removed and the trace closed whether the loop ended well or not, before the
    // error is reported.
    if (!options.linkPath.empty()) RemoveLink(options.linkPath, pty.Path());
    // Standard output is left open.
    if (traceFile != nullptr && traceFile != stdout) std::fclose(traceFile);
    if (status != 0) return Fail(error);
    return 0;
}

}  // namespace

// Exit status 2 means bad options, 0 after help, otherwise RunAdapter's 0 or 1.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    std::string error;
    if (!adapter::ParseOptions(args, options, error)) {
        std::fprintf(stderr, "kestrune-adapter: %s\nTry 'kestrune-adapter --help'.\n",
                     error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(adapter::UsageText().c_str(), stdout);
        return 0;
    }
    return RunAdapter(options);
}

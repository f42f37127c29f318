// Time on the line of kestrune-cli against virtual adapters with their
// pacing on, beside the form's Read and Write through the library: bytes
// each way, the wire time those bytes need at 9600 bit/s and 11 bits a
// byte, and the measured time. Every kestrune-cli run is a whole program
// run: pre-open command, link, the command's reads and writes. It prints
// figures; it passes or fails nothing.
//
//   kestrune-cli-bench --cli PROGRAM --work DIR --port ADAPTER_TERMINAL...
//                      [--runs N]
// The first port serves the single-adapter figures; all of them together
// the several-adapter one.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/FormSequences.h"
#include "bench/LineProxy.h"
#include "bench/ProgramRun.h"
#include "bench/ProgramBench.h"
#include "device/TestEngine.h"

namespace {

using bench::kBitRate;
using bench::kBitsPerByte;
constexpr double kWriteBytesTarget = 0.30;
constexpr double kReadBytesTarget = 1.00;
constexpr double kSeveralTimeTarget = 1.25;

using Clock = std::chrono::steady_clock;

struct Figure {
    std::string name;
    int failed = 0;
    bench::ByteCounts bytes;
    double measuredMs = 0;

    uint64_t Total() const { return bytes.toAdapter + bytes.fromAdapter; }
    double WireMs() const { return bench::WireMs(Total()); }
};

struct Lines {
    std::vector<std::unique_ptr<bench::LineProxy>> proxies;

    bench::ByteCounts Counts(size_t count) const {
        bench::ByteCounts sum;
        for (size_t i = 0; i < count; ++i) {
            const bench::ByteCounts c = proxies[i]->Counts();
            sum.toAdapter += c.toAdapter;
            sum.fromAdapter += c.fromAdapter;
        }
        return sum;
    }
};

// One measurement over the first `count` lines; run says how many failed.
Figure Measure(const std::string& name, const Lines& lines, size_t count,
               const std::function<int()>& run) {
    Figure figure;
    figure.name = name;
    // What an earlier command left on its way is not this one's.
    for (size_t i = 0; i < count; ++i) lines.proxies[i]->Drain();
    const bench::ByteCounts before = lines.Counts(count);
    const Clock::time_point begin = Clock::now();
    figure.failed = run();
    figure.measuredMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    const bench::ByteCounts after = lines.Counts(count);
    figure.bytes = {after.toAdapter - before.toAdapter, after.fromAdapter - before.fromAdapter};
    return figure;
}

// The run of median time, so one slow scheduling blip does not stand for
// the command.
Figure Median(std::vector<Figure> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figure& a, const Figure& b) { return a.measuredMs < b.measuredMs; });
    return runs[runs.size() / 2];
}

// The form's pre-open command: the port opened, nine bytes written, closed.
bool SendPreOpenCommand(const std::string& path) {
    const unsigned char command[] = {'A', 'T', '+', 'B', 'T', 'I', '1', '\r', 0};
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, command, sizeof command) == static_cast<ssize_t>(sizeof command);
    close(fd);
    return written;
}

void PrintHeader() {
    std::printf("%-34s %7s %10s %9s %9s %12s\n", "command", "failed", "bytes out", "bytes in",
                "wire ms", "measured ms");
}

void Print(const Figure& f) {
    std::printf("%-34s %7d %10llu %9llu %9.1f %12.1f\n", f.name.c_str(), f.failed,
                static_cast<unsigned long long>(f.bytes.toAdapter),
                static_cast<unsigned long long>(f.bytes.fromAdapter), f.WireMs(), f.measuredMs);
}

void PrintTarget(const char* what, double value, double target) {
    std::printf("  %-58s %6.3f (target at most %.2f, %s)\n", what, value, target,
                value <= target ? "met" : "MISSED");
}

// Two profiles that differ in every key they touch, so that each run of a
// profile write has all of them to write.
std::string Profile(int which) {
    return which == 0 ? "name = \"Bench-A\"\npin = \"2468\"\nbaud = 19200\nparity = \"odd\"\n"
                        "stop-bits = 2\nflow-control = \"rts-cts\"\nrole = \"master\"\n"
                        "peer = \"1A2B:3C:4D5E6F\"\nat-response = \"on\"\nhandshake = \"on\"\n"
                        "deep-sleep = \"on\"\n"
                      : "name = \"Bench-B\"\npin = \"1357\"\nbaud = 9600\nparity = \"none\"\n"
                        "stop-bits = 1\nflow-control = \"none\"\nrole = \"slave\"\n"
                        "discoverable = \"on\"\nat-response = \"off\"\nhandshake = \"off\"\n"
                        "deep-sleep = \"off\"\n";
}

}  // namespace

int main(int argc, char** argv) {
    bench::ProgramBench program;
    if (!bench::StartProgramBench(argc, argv, "kestrune-cli-bench", program)) return 2;
    const std::string& cli = program.cli;
    const std::string& work = program.work;
    const std::vector<std::string>& ports = program.ports;
    const int runs = program.runs;
    const std::string log = work + "/cli-bench-output.txt";

    Lines lines;
    lines.proxies = std::move(program.proxies);
    const std::string first = lines.proxies[0]->Path();

    // The form: its open after the pre-open command, then Read and Write.
    const uint64_t sentBefore = lines.proxies[0]->Counts().toAdapter;
    if (!SendPreOpenCommand(first)) {
        std::fprintf(stderr, "kestrune-cli-bench: cannot send the pre-open command\n");
        return 2;
    }
    // The session's open may discard what is still in the terminal, so the
    // nine bytes must have gone on to the adapter first.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
    while (lines.proxies[0]->Counts().toAdapter < sentBefore + 9 && Clock::now() < giveUp) {
        lines.proxies[0]->Drain();
        usleep(1000);
    }
    uint32_t session = 0;
    const Figure formOpen = Measure("form: open", lines, 1, [&] {
        session = openTestEngine(1, first.c_str(), 9600, 5000, 0);
        return session == 0 ? 1 : 0;
    });
    if (session == 0) {
        std::fprintf(stderr, "kestrune-cli-bench: no session on %s\n", ports[0].c_str());
        return 1;
    }
    std::vector<Figure> formRead;
    std::vector<Figure> formWrite;
    for (int i = 0; i < runs; ++i) {
        formRead.push_back(
            Measure("form: Read", lines, 1, [&] { return bench::ReadSequence(session).failed; }));
        formWrite.push_back(Measure("form: Write (no pause)", lines, 1,
                                    [&] { return bench::WriteSequence(session).failed; }));
    }
    closeTestEngine(session);

    for (int which = 0; which < 2; ++which) {
        std::ofstream(work + "/profile-" + std::to_string(which) + ".toml") << Profile(which);
    }
    auto cliRun = [&](size_t count, std::vector<std::string> command) {
        std::vector<std::string> args{cli};
        for (size_t i = 0; i < count; ++i) {
            args.push_back("-p");
            args.push_back(lines.proxies[i]->Path());
        }
        args.insert(args.end(), command.begin(), command.end());
        return bench::RunProgram(args, log) == 0 ? 0 : 1;
    };
    std::vector<Figure> cliRead;
    std::vector<Figure> cliWrite;
    std::vector<Figure> cliProfile;
    std::vector<Figure> cliSeveral;
    int name = 0;
    for (int i = 0; i < runs; ++i) {
        cliRead.push_back(Measure("cli: read", lines, 1, [&] { return cliRun(1, {"read"}); }));
        cliWrite.push_back(Measure("cli: write name=... (verified)", lines, 1, [&] {
            return cliRun(1, {"write", "name=Bench-" + std::to_string(++name)});
        }));
        cliProfile.push_back(Measure("cli: write --from profile.toml", lines, 1, [&] {
            return cliRun(
                1, {"write", "--from", work + "/profile-" + std::to_string(i % 2) + ".toml"});
        }));
        if (ports.size() > 1) {
            cliSeveral.push_back(Measure(
                "cli: write name=... on " + std::to_string(ports.size()) + " adapters", lines,
                ports.size(), [&] {
                    return cliRun(ports.size(), {"write", "name=Bench-" + std::to_string(++name)});
                }));
        }
    }

    const Figure read = Median(formRead);
    const Figure write = Median(formWrite);
    const Figure oneRead = Median(cliRead);
    const Figure oneWrite = Median(cliWrite);
    const Figure profile = Median(cliProfile);
    std::printf(
        "Line: %u bit/s, %u bits a byte; median time of %d runs; kestrune-cli times are\n"
        "whole program runs (pre-open command, link, reads, writes, read-back)\n",
        kBitRate, kBitsPerByte, runs);
    PrintHeader();
    for (const Figure& f : {formOpen, read, write, oneRead, oneWrite, profile}) Print(f);
    if (!cliSeveral.empty()) Print(Median(cliSeveral));

    std::printf("Targets:\n");
    PrintTarget("cli write name=... bytes / form Write bytes",
                static_cast<double>(oneWrite.Total()) / static_cast<double>(write.Total()),
                kWriteBytesTarget);
    PrintTarget(
        "cli read bytes / form open + Read bytes",
        static_cast<double>(oneRead.Total()) / static_cast<double>(formOpen.Total() + read.Total()),
        kReadBytesTarget);
    if (!cliSeveral.empty()) {
        const std::string what =
            "cli write on " + std::to_string(ports.size()) + " adapters / on one, measured time";
        PrintTarget(what.c_str(), Median(cliSeveral).measuredMs / oneWrite.measuredMs,
                    kSeveralTimeTarget);
    }
    int failed = formOpen.failed;
    for (const auto* set : {&formRead, &formWrite, &cliRead, &cliWrite, &cliProfile, &cliSeveral}) {
        for (const Figure& f : *set) failed += f.failed;
    }
    if (failed) {
        std::printf("%d runs or calls failed (see %s): the figures are not those of a clean run\n",
                    failed, log.c_str());
    }
    return failed ? 1 : 0;
}

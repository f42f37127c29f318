// Time of the station's slot cycle on a paced line against virtual
// adapters: from the slot's link appearing in the watched directory to the
// result on the station's JSON lines, for one slot and for all at once,
// with a profile of 7 settings. Bytes each way, their wire time at 9600
// bit/s and 11 bits a byte, and the measured time. It prints figures; it
// passes or fails nothing.
//
//   kestrune-station-bench --cli PROGRAM --work DIR --port ADAPTER_TERMINAL...
//                          [--runs N]
// The first port serves the one-slot figures, the others together the
// all-at-once one, so each run of each finds all 7 settings to write.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/LineProxy.h"
#include "bench/ProgramRun.h"
#include "bench/ProgramBench.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kOneSlackMs = 500.0;
constexpr double kEightTimeTarget = 1.05;

struct Figure {
    std::string name;
    int failed = 0;
    bench::ByteCounts bytes;
    double measuredMs = 0;
    uint64_t Total() const { return bytes.toAdapter + bytes.fromAdapter; }
    double WireMs() const { return bench::WireMs(Total()); }
};

// Two profiles of the same 7 settings that differ in every one, so each
// cycle has them all to write; the data baud stays at the first guess.
std::string Profile(int which) {
    return which == 0 ? "name = \"Bench-A\"\npin = \"2468\"\nparity = \"odd\"\nstop-bits = 2\n"
                        "flow-control = \"rts-cts\"\nhandshake = \"on\"\ndeep-sleep = \"on\"\n"
                      : "name = \"Bench-B\"\npin = \"1357\"\nparity = \"none\"\nstop-bits = 1\n"
                        "flow-control = \"none\"\nhandshake = \"off\"\ndeep-sleep = \"off\"\n";
}

bench::ByteCounts Sum(const std::vector<bench::LineProxy*>& proxies) {
    bench::ByteCounts sum;
    for (size_t i = 0; i < proxies.size(); ++i) {
        bench::ByteCounts c = proxies[i]->Counts();
        sum.toAdapter += c.toAdapter;
        sum.fromAdapter += c.fromAdapter;
    }
    return sum;
}

// One cycle of a slot for each line, plugged at once, from the links'
// appearance to the last result.
Figure Cycle(const std::string& name, const std::string& cli, const std::string& work,
             const std::vector<bench::LineProxy*>& proxies, int which, const std::string& log) {
    const size_t count = proxies.size();
    Figure figure;
    figure.name = name;
    const std::string slots = work + "/slots";
    mkdir(slots.c_str(), 0700);
    bench::Station station = bench::StartStation(
        {cli, "station", "--from", work + "/profile-" + std::to_string(which) + ".toml", "--watch",
         slots, "--ledger", work + "/ledger.sqlite3", "--json", "--count", std::to_string(count)},
        log);
    // The station has its watch before the first link comes.
    usleep(300 * 1000);
    const bench::ByteCounts before = Sum(proxies);
    const Clock::time_point begin = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        std::string link = slots + "/S" + std::to_string(i + 1);
        if (symlink(proxies[i]->Path().c_str(), link.c_str()) != 0) ++figure.failed;
    }
    std::string seen;
    bench::StationTimes times;
    figure.failed += bench::AwaitResults(station, count, seen, times);
    figure.measuredMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    const bench::ByteCounts after = Sum(proxies);
    figure.bytes = {after.toAdapter - before.toAdapter, after.fromAdapter - before.fromAdapter};
    bench::EndStation(station);
    for (size_t i = 0; i < count; ++i) unlink((slots + "/S" + std::to_string(i + 1)).c_str());
    if (figure.failed) std::ofstream(log, std::ios::app) << seen;
    return figure;
}

Figure Median(std::vector<Figure> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figure& a, const Figure& b) { return a.measuredMs < b.measuredMs; });
    return runs[runs.size() / 2];
}

void Print(const Figure& f) {
    std::printf("%-34s %7d %10llu %9llu %9.1f %12.1f\n", f.name.c_str(), f.failed,
                static_cast<unsigned long long>(f.bytes.toAdapter),
                static_cast<unsigned long long>(f.bytes.fromAdapter), f.WireMs(), f.measuredMs);
}

void PrintTarget(const std::string& what, double value, double target, const char* unit) {
    std::printf("  %-58s %8.2f%s (target at most %.2f%s, %s)\n", what.c_str(), value, unit, target,
                unit, value <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    bench::ProgramBench program;
    if (!bench::StartProgramBench(argc, argv, "kestrune-station-bench", program)) return 2;
    const std::string& cli = program.cli;
    const std::string& work = program.work;
    const int runs = program.runs;
    const std::string log = work + "/station-bench-output.txt";
    const std::vector<std::unique_ptr<bench::LineProxy>>& proxies = program.proxies;
    for (int which = 0; which < 2; ++which) {
        std::ofstream(work + "/profile-" + std::to_string(which) + ".toml") << Profile(which);
    }
    std::vector<bench::LineProxy*> first = {proxies[0].get()};
    std::vector<bench::LineProxy*> others;
    for (size_t i = 1; i < proxies.size(); ++i) others.push_back(proxies[i].get());
    std::vector<Figure> one;
    std::vector<Figure> all;
    for (int i = 0; i < runs; ++i) {
        one.push_back(Cycle("station: one slot, 7 settings", cli, work, first, i % 2, log));
        if (!others.empty()) {
            all.push_back(Cycle("station: " + std::to_string(others.size()) + " slots at once", cli,
                                work, others, i % 2, log));
        }
    }
    std::printf(
        "\nStation: line %u bit/s, %u bits a byte; median of %d runs; from the slot's link\n"
        "appearing (settling included) to its result\n",
        bench::kBitRate, bench::kBitsPerByte, runs);
    std::printf("%-34s %7s %10s %9s %9s %12s\n", "cycle", "failed", "bytes out", "bytes in",
                "wire ms", "measured ms");
    const Figure single = Median(one);
    Print(single);
    if (!all.empty()) Print(Median(all));
    std::printf("Targets:\n");
    PrintTarget("one cycle: measured - wire time", single.measuredMs - single.WireMs(), kOneSlackMs,
                " ms");
    if (!all.empty()) {
        PrintTarget("all slots at once / one slot, measured time",
                    Median(all).measuredMs / single.measuredMs, kEightTimeTarget, "");
    }
    int failed = 0;
    for (const auto* set : {&one, &all}) {
        for (const Figure& f : *set) failed += f.failed;
    }
    if (failed) std::printf("%d cycles failed (see %s)\n", failed, log.c_str());
    return failed ? 1 : 0;
}

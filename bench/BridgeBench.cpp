// Time beyond the wire behind USB bridges: the station's one-slot cycle,
// kestrune-cli read and a two-setting write, each on an adapter behind a
// bridge of its own latency (0: none), beside their wire time at 9600 bit/s
// and 11 bits a byte; then where the station's cycle spends its time. It
// prints figures; it passes or fails nothing.
//
//   kestrune-bridge-bench --cli PROGRAM --work DIR
//                         (--port ADAPTER_TERMINAL --usb-latency MS)... [--runs N]
// Each port's adapter must have been started with that --usb-latency.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/LineProxy.h"
#include "bench/ProgramBench.h"
#include "bench/ProgramRun.h"

namespace {

using Clock = std::chrono::steady_clock;
// The largest allowed gap, in ms, between a cycle's measured time and its wire time with no
// bridge; PrintTarget reports it as met or MISSED.
constexpr double kOneSlackMs = 500.0;
// The same gap for the bridge whose latency equals kTargetLatencyMs.
constexpr double kOneSlackBridgedMs = 700.0;
// Only a port given with exactly this --usb-latency is used for the bridged targets.
constexpr uint32_t kTargetLatencyMs = 16;
// The largest allowed ratio of a two-setting write's median time behind that bridge to the same
// write with none. For example, 540 ms over 500 ms is 1.08, which is just met.
constexpr double kBridgedWriteTarget = 1.08;

// Where a cycle's time went, in ms from the slot's link appearing.
struct Split {
    double settle = 0;     // to the connecting state: settling, opening the port
    double switching = 0;  // to the chip's first byte: link try, pre-open command, search
    double linking = 0;    // to the reading state: link establishment
    // From the reading state to the writing state.
    double reading = 0;
    double writing = 0;    // backup file included
    double verifying = 0;  // to the last byte on the line
    double recording = 0;  // to the result: close, ledger row, recorder
};

// One run's result, or the run Median picks. It holds the failure flag, the line's bytes and round
// trips as differences over that run, and the wall time.
struct Figure {
    int failed = 0;
    bench::ByteCounts bytes;
    bench::RoundTrips trips;
    double measuredMs = 0;
    Split split;
    // Bytes in both directions; WireMs turns this into the time those bytes need on the line.
    uint64_t Total() const { return bytes.toAdapter + bytes.fromAdapter; }
    double WireMs() const { return bench::WireMs(Total()); }
};

double Ms(Clock::time_point from, Clock::time_point to) {
    // A zero time point means that mark or state never came. The part then reads 0 instead of a
    // huge span measured from the clock's epoch.
    if (from == Clock::time_point{} || to == Clock::time_point{}) return 0;
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes the upper-middle run by measured time, so of four sorted runs it picks index 2. It needs
// at least one run.
Figure Median(std::vector<Figure> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figure& a, const Figure& b) { return a.measuredMs < b.measuredMs; });
    return runs[runs.size() / 2];
}

// Seven settings that differ in every one between the two profiles.
std::string Profile(int which) {
    // Callers alternate profiles 0 and 1 between runs, so each cycle has all seven settings to
    // change.
    return which == 0 ? "name = \"Bench-A\"\npin = \"2468\"\nparity = \"odd\"\nstop-bits = 2\n"
                        "flow-control = \"rts-cts\"\nhandshake = \"on\"\ndeep-sleep = \"on\"\n"
                      : "name = \"Bench-B\"\npin = \"1357\"\nparity = \"none\"\nstop-bits = 1\n"
                        "flow-control = \"none\"\nhandshake = \"off\"\ndeep-sleep = \"off\"\n";
}

// Drains the line first so bytes left over from an earlier command are not counted. It then reads
// the counters before and after run() and keeps the differences, and failed is whatever run()
// returns.
Figure Measure(bench::LineProxy& line, const std::function<int()>& run) {
    Figure figure;
    line.Drain();
    const bench::ByteCounts before = line.Counts();
    const bench::RoundTrips tripsBefore = line.RoundTripsSoFar();
    const Clock::time_point begin = Clock::now();
    figure.failed = run();
    figure.measuredMs = Ms(begin, Clock::now());
    const bench::ByteCounts after = line.Counts();
    figure.bytes = {after.toAdapter - before.toAdapter, after.fromAdapter - before.fromAdapter,
                    after.ackOnly - before.ackOnly, after.retransmissions - before.retransmissions};
    const bench::RoundTrips trips = line.RoundTripsSoFar();
    figure.trips = {trips.answers - tripsBefore.answers, trips.heldUs - tripsBefore.heldUs,
                    trips.turnaroundUs - tripsBefore.turnaroundUs};
    return figure;
}

Figure StationCycle(const std::string& cli, const std::string& dir, bench::LineProxy& line,
                    int which, const std::string& log) {
    const std::string slots = dir + "/slots";
    // The same slots folder is reused by every cycle on this bridge.
    mkdir(slots.c_str(), 0700);
    // The station watches slots, stops after one result with --count 1, and writes its ledger in
    // this bridge's own folder.
    bench::Station station = bench::StartStation(
        {cli, "station", "--from", dir + "/profile-" + std::to_string(which) + ".toml", "--watch",
         slots, "--ledger", dir + "/ledger.sqlite3", "--json", "--count", "1"},
        log);
    // The station has its watch before the link comes.
    usleep(300 * 1000);
    bench::StationTimes times;
    std::string seen;
    Clock::time_point plugged;
    // Timing starts at line.Mark() and the S1 symlink into slots, which is the slot's link
    // appearing. It ends when AwaitResults returns.
    Figure figure = Measure(line, [&] {
        line.Mark();
        plugged = Clock::now();
        // A failed symlink counts as a failed run without waiting for the station.
        if (symlink(line.Path().c_str(), (slots + "/S1").c_str()) != 0) return 1;
        return bench::AwaitResults(station, 1, seen, times);
    });
    // The station is ended and S1 removed before the next cycle, because symlink refuses a name
    // that already exists.
    bench::EndStation(station);
    unlink((slots + "/S1").c_str());
    // Only failed runs append the station's collected output to the log.
    if (figure.failed) std::ofstream(log, std::ios::app) << seen;
    const bench::LineMarks marks = line.Marks();
    // A state the station never reported gives a zero time point, which Ms turns into a 0 ms part.
    auto state = [&](const char* name) {
        auto it = times.firstState.find(name);
        return it == times.firstState.end() ? Clock::time_point{} : it->second;
    };
    Split& s = figure.split;
    // Each part runs from one event to the next: the station's first report of a state, or the
    // line's first or last byte. For example, connecting at 120 ms and the chip's first byte at
    // 310 ms make switching 190 ms.
    s.settle = Ms(plugged, state("connecting"));
    s.switching = Ms(state("connecting"), marks.firstFromAdapter);
    s.linking = Ms(marks.firstFromAdapter, state("reading"));
    s.reading = Ms(state("reading"), state("writing"));
    s.writing = Ms(state("writing"), state("verifying"));
    s.verifying = Ms(state("verifying"), marks.last);
    s.recording = Ms(marks.last, times.lastResult);
    return figure;
}

// One bridge's results: the latency given with its --port, and the median cycle, read and write.
struct Bridge {
    uint32_t latencyMs = 0;
    Figure cycle;
    Figure read;
    Figure write;
};

// figure picks which of a Bridge's three Figures to print, so one function serves the cycle, read
// and write rows. A '!' marks a median run that failed.
void PrintRow(const char* what, const std::vector<Bridge>& bridges, Figure Bridge::*figure) {
    std::printf("%-30s", what);
    for (const Bridge& b : bridges) {
        const Figure& f = b.*figure;
        std::printf(" %8.1f %8.1f%s", f.WireMs(), f.measuredMs, f.failed ? "!" : " ");
    }
    std::printf("\n");
}

// Acknowledgement-only frames and reliable frames sent again, both ways:
// each costs line time that no answer needed.
void PrintFrames(const char* what, const std::vector<Bridge>& bridges, Figure Bridge::*figure) {
    std::printf("  %-28s", what);
    for (const Bridge& b : bridges) {
        const Figure& f = b.*figure;
        std::printf(" %8llu %8llu  ", static_cast<unsigned long long>(f.bytes.ackOnly),
                    static_cast<unsigned long long>(f.bytes.retransmissions));
    }
    std::printf("\n");
}

// A run's chip commands: the answers' time beyond their own bytes (the
// bridge's hold) and ours from each answer to our next bytes. With one
// command at a time the hold is paid once an answer, whatever we do.
void PrintTrips(const char* what, const std::vector<Bridge>& bridges, Figure Bridge::*figure) {
    std::printf("  %-28s", what);
    for (const Bridge& b : bridges) {
        const bench::RoundTrips& t = (b.*figure).trips;
        std::printf(" %3llu %6.1f %6.1f ", static_cast<unsigned long long>(t.answers),
                    t.heldUs / 1000.0, t.turnaroundUs / 1000.0);
    }
    std::printf("\n");
}

void PrintSplit(const char* what, const std::vector<Bridge>& bridges, double Split::*part) {
    std::printf("  %-28s", what);
    // One column per bridge, in --port order, matching the header.
    for (const Bridge& b : bridges) std::printf(" %17.1f ", b.cycle.split.*part);
    std::printf("\n");
}

// Prints met when value is at most target and MISSED otherwise. It only prints and does not change
// the exit code.
void PrintTarget(const std::string& what, double value, double target, const char* unit) {
    std::printf("  %-58s %8.2f%s (target at most %.2f%s, %s)\n", what.c_str(), value, unit, target,
                unit, value <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    bench::ProgramBench program;
    // Exits with 2 when the arguments or the start-up fail.
    if (!bench::StartProgramBench(argc, argv, "kestrune-bridge-bench", program)) return 2;
    // Each --port is paired by position with one --usb-latency, so the two counts have to match.
    if (program.latencies.size() != program.ports.size()) {
        std::fprintf(stderr, "kestrune-bridge-bench: give one --usb-latency a --port\n");
        return 2;
    }
    const std::string& cli = program.cli;
    const std::string log = program.work + "/bridge-bench-output.txt";
    std::vector<Bridge> bridges;
    int failed = 0;
    // name counts writes across all bridges, so each write sets a different name from the one
    // before.
    int name = 0;
    for (size_t i = 0; i < program.ports.size(); ++i) {
        bench::LineProxy& line = *program.proxies[i];
        const std::string dir = program.work + "/bridge-" + std::to_string(i);
        mkdir(dir.c_str(), 0700);
        for (int which = 0; which < 2; ++which) {
            std::ofstream(dir + "/profile-" + std::to_string(which) + ".toml") << Profile(which);
        }
        std::vector<Figure> cycles, reads, writes;
        for (int run = 0; run < program.runs; ++run) {
            // run % 2 alternates the profiles, so every cycle changes all seven settings from the
            // previous one.
            cycles.push_back(StationCycle(cli, dir, line, run % 2, log));
            reads.push_back(Measure(line, [&] {
                return bench::RunProgram({cli, "-p", line.Path(), "read"}, log) == 0 ? 0 : 1;
            }));
            ++name;
            // The PIN stays four digits: name 1 gives 1001, name 8999 gives 9999 and name 9000
            // wraps to 1000.
            const std::string pin = std::to_string(1000 + name % 9000);
            writes.push_back(Measure(line, [&] {
                return bench::RunProgram({cli, "-p", line.Path(), "write",
                                          "name=Bench-" + std::to_string(name), "pin=" + pin},
                                         log) == 0
                           ? 0
                           : 1;
            }));
        }
        // Every run's failure counts toward the exit code, not only the failures of the median
        // runs.
        for (const auto* set : {&cycles, &reads, &writes}) {
            for (const Figure& f : *set) failed += f.failed;
        }
        // Bridges are kept in --port order for the printed columns.
        bridges.push_back({program.latencies[i], Median(cycles), Median(reads), Median(writes)});
    }

    std::printf(
        "\nBehind a USB bridge: line %u bit/s, %u bits a byte; median of %d runs; wire and\n"
        "measured ms at each latency timer (0: no bridge); the station's cycle from its\n"
        "link appearing to its result, kestrune-cli's as whole program runs\n",
        bench::kBitRate, bench::kBitsPerByte, program.runs);
    std::printf("%-30s", "");
    for (const Bridge& b : bridges) std::printf("      %3u ms bridge ", b.latencyMs);
    std::printf("\n%-30s", "");
    for (size_t i = 0; i < bridges.size(); ++i) std::printf("     wire measured ");
    std::printf("\n");
    PrintRow("station: one slot, 7 settings", bridges, &Bridge::cycle);
    PrintRow("cli: read", bridges, &Bridge::read);
    PrintRow("cli: write name=... pin=...", bridges, &Bridge::write);
    std::printf("Frames that carried no answer:\n");
    std::printf("  %-28s", "");
    for (size_t i = 0; i < bridges.size(); ++i) std::printf(" ack-only   resent  ");
    std::printf("\n");
    PrintFrames("station: one slot", bridges, &Bridge::cycle);
    PrintFrames("cli: read", bridges, &Bridge::read);
    PrintFrames("cli: write", bridges, &Bridge::write);
    std::printf(
        "Chip commands: answers, ms the answers took beyond their bytes, ms we took to go on:\n");
    std::printf("  %-28s", "");
    for (size_t i = 0; i < bridges.size(); ++i) std::printf("   n   held   ours ");
    std::printf("\n");
    PrintTrips("station: one slot", bridges, &Bridge::cycle);
    PrintTrips("cli: read", bridges, &Bridge::read);
    PrintTrips("cli: write", bridges, &Bridge::write);
    std::printf("Where the station's cycle goes, ms:\n");
    PrintSplit("settling, port open", bridges, &Split::settle);
    PrintSplit("to the chip's first byte", bridges, &Split::switching);
    PrintSplit("link establishment", bridges, &Split::linking);
    PrintSplit("reading", bridges, &Split::reading);
    PrintSplit("writing, backup file", bridges, &Split::writing);
    PrintSplit("verifying", bridges, &Split::verifying);
    PrintSplit("closing, ledger, recorder", bridges, &Split::recording);

    std::printf("Targets:\n");
    // none is the last bridge with latency 0 and slow the last with kTargetLatencyMs. Each target
    // is printed only when its bridge was given.
    const Bridge* none = nullptr;
    const Bridge* slow = nullptr;
    for (const Bridge& b : bridges) {
        if (b.latencyMs == 0) none = &b;
        if (b.latencyMs == kTargetLatencyMs) slow = &b;
    }
    if (none) {
        PrintTarget("one cycle, no bridge: measured - wire time",
                    none->cycle.measuredMs - none->cycle.WireMs(), kOneSlackMs, " ms");
    }
    if (slow) {
        PrintTarget("one cycle, 16 ms bridge: measured - wire time",
                    slow->cycle.measuredMs - slow->cycle.WireMs(), kOneSlackBridgedMs, " ms");
    }
    if (none && slow) {
        // A ratio of the two median write times, for example 540 ms over 500 ms giving 1.08.
        PrintTarget("two-setting write, 16 ms bridge / no bridge, measured time",
                    slow->write.measuredMs / none->write.measuredMs, kBridgedWriteTarget, "");
        // What the bridge's hold alone costs the same answers: the ratio even
        // if our own time were nothing.
        const double heldMs =
            (static_cast<double>(slow->write.trips.heldUs) - none->write.trips.heldUs) / 1000.0;
        // Adds only the extra bridge hold to the unbridged write. For example, 90 ms more held on
        // a 500 ms write gives 590/500 = 1.18, the best ratio possible with one command at a time.
        std::printf("  %-58s %8.2f  (the bridge's hold of its %llu answers alone)\n",
                    "two-setting write, least ratio at one command at a time",
                    (none->write.measuredMs + heldMs) / none->write.measuredMs,
                    static_cast<unsigned long long>(slow->write.trips.answers));
    }
    // Exits with 1 when any run failed and 0 otherwise; missed targets do not change it.
    if (failed) std::printf("%d runs failed (see %s)\n", failed, log.c_str());
    return failed ? 1 : 0;
}

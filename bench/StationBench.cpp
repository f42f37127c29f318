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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "bench/ProgramBench.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kOneSlackMs = 1000.0;
constexpr double kEightTimeTarget = 1.25;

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

// The station, started with its standard output on a pipe.
struct Station {
    pid_t pid = -1;
    int out = -1;
};

Station StartStation(const std::vector<std::string>& args, const std::string& log) {
    Station station;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return station;
    station.pid = fork();
    if (station.pid == 0) {
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (err < 0 || in < 0) _exit(127);
        dup2(in, 0);
        dup2(pipeFds[1], 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    station.out = pipeFds[0];
    return station;
}

// Reads the station's lines until `results` result events came or it
// ended; the number of results that are not ok.
int AwaitResults(Station& station, size_t results, std::string& seen) {
    size_t got = 0;
    int bad = 0;
    std::string pending;
    char buffer[4096];
    while (got < results) {
        ssize_t n = read(station.out, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            seen += line + "\n";
            if (line.find("\"event\":\"result\"") == std::string::npos) continue;
            ++got;
            if (line.find("\"result\":\"ok\"") == std::string::npos) ++bad;
        }
    }
    return bad + static_cast<int>(results - got);
}

void EndStation(Station& station) {
    if (station.pid > 0) {
        int status = 0;
        if (waitpid(station.pid, &status, WNOHANG) == 0) {
            kill(station.pid, SIGKILL);
            waitpid(station.pid, &status, 0);
        }
    }
    if (station.out >= 0) close(station.out);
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
    Station station = StartStation(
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
    figure.failed += AwaitResults(station, count, seen);
    figure.measuredMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    const bench::ByteCounts after = Sum(proxies);
    figure.bytes = {after.toAdapter - before.toAdapter, after.fromAdapter - before.fromAdapter};
    EndStation(station);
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

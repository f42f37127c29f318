// One slot's cycle of the Windows station (kestrune-cli.exe under Wine)
// beside the Linux station's, on the same paced line to the same virtual
// adapter, taken in turns so that the machine's load falls on both alike.
// From the port's appearance to the result on the station's JSON lines: on
// Linux a link in the watched folder, under Wine a COM port (a link in
// dosdevices, then its value in SERIALCOMM set by kestrune-port-plug.exe,
// already running, so no program's start is in the time). Each station is
// started and has its ledger open before its port appears, so Wine's
// start-up stays out of the figure. It prints figures; it passes or fails
// nothing.
//
//   kestrune-station-wine-bench --cli PROGRAM --exe WINDOWS_PROGRAM
//       --plug PORT_PLUG_PROGRAM --work DIR --port ADAPTER_TERMINAL [--runs N]
// Run inside scripts/with-wine.sh, which gives WINEPREFIX.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/LineProxy.h"
#include "bench/ProgramBench.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kWineTarget = 1.15;
// The COM port the Windows station is given; far from those a prefix has.
const char* const kComPort = "COM40";
// After the ledger is open: the station's watch is set and has looked once.
constexpr auto kSettleStart = std::chrono::milliseconds(300);
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kCycleLimit = std::chrono::seconds(120);

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figure {
    int failed = 0;
    bench::ByteCounts bytes;
    double settlingMs = -1;  // the port seen: its slot settling
    double measuredMs = 0;
    double WireMs() const { return bench::WireMs(bytes.toAdapter + bytes.fromAdapter); }
};

// Two profiles of the same 7 settings that differ in every one, so each
// cycle has them all to write; the data baud stays at the first guess.
std::string Profile(int which) {
    return which == 0 ? "name = \"Bench-A\"\npin = \"2468\"\nparity = \"odd\"\nstop-bits = 2\n"
                        "flow-control = \"rts-cts\"\nhandshake = \"on\"\ndeep-sleep = \"on\"\n"
                      : "name = \"Bench-B\"\npin = \"1357\"\nparity = \"none\"\nstop-bits = 1\n"
                        "flow-control = \"none\"\nhandshake = \"off\"\ndeep-sleep = \"off\"\n";
}

// A Linux path as Wine's Z: drive shows it.
std::string WindowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void Touch(const std::string& path) {
    std::ofstream{path};
}

// The program with its standard output to outPath and its errors to log.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath,
            const std::string& log) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Whether the process holds the file open: the station has its ledger.
bool HoldsOpen(pid_t pid, const std::string& file) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (!fds) return false;
    bool found = false;
    while (dirent* entry = readdir(fds)) {
        char target[4096];
        const ssize_t n = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == file) found = true;
    }
    closedir(fds);
    return found;
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Ends the station: it ends by itself after its one result (--count 1).
void End(pid_t pid) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    while (Running(pid) && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Running(pid)) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

std::string Field(const std::string& line, const std::string& key) {
    const std::string quoted = "\"" + key + "\":\"";
    const size_t at = line.find(quoted);
    if (at == std::string::npos) return "";
    const size_t end = line.find('"', at + quoted.size());
    return end == std::string::npos ? ""
                                    : line.substr(at + quoted.size(), end - at - quoted.size());
}

// Reads the station's JSON lines as they are written until its result:
// when its slot began settling and when the result came, both from begin.
void AwaitResult(pid_t pid, const std::string& outPath, Clock::time_point begin, Figure& figure) {
    std::ifstream out(outPath);
    std::string pending;
    const Clock::time_point limit = Clock::now() + kCycleLimit;
    for (;;) {
        char buffer[4096];
        out.read(buffer, sizeof buffer);
        const std::streamsize got = out.gcount();
        out.clear();
        const Clock::time_point now = Clock::now();
        pending.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (figure.settlingMs < 0 && Field(line, "state") == "settling") {
                figure.settlingMs = Ms(now - begin);
            }
            if (Field(line, "event") == "result") {
                figure.measuredMs = Ms(now - begin);
                if (Field(line, "result") != "ok") ++figure.failed;
                return;
            }
        }
        if (got == 0) {
            if (!Running(pid) || now > limit) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ++figure.failed;
}

struct Bench {
    std::string cli;
    std::string exe;
    std::string work;
    std::string log;
    std::string dosLink;  // the COM port's link in the prefix
    std::string control;  // kestrune-port-plug.exe's folder
    bench::LineProxy* proxy = nullptr;
};

// Starts the station and waits until it has its ledger open and a moment
// more; false when it ended or did not get there.
bool StartedAndReady(pid_t pid, const std::string& ledger) {
    const Clock::time_point limit = Clock::now() + kStartLimit;
    while (!HoldsOpen(pid, ledger)) {
        if (!Running(pid) || Clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(kSettleStart);
    return Running(pid);
}

Figure LinuxCycle(const Bench& b, int which, int run) {
    Figure figure;
    const std::string slots = b.work + "/linux-slots";
    mkdir(slots.c_str(), 0700);
    const std::string ledger = b.work + "/ledger-linux.sqlite3";
    const std::string outPath = b.work + "/linux-" + std::to_string(run) + ".jsonl";
    const pid_t pid =
        Spawn({b.cli, "station", "--from", b.work + "/profile-" + std::to_string(which) + ".toml",
               "--watch", slots, "--ledger", ledger, "--json", "--count", "1"},
              outPath, b.log);
    if (pid < 0 || !StartedAndReady(pid, ledger)) {
        ++figure.failed;
        if (pid > 0) End(pid);
        return figure;
    }
    const std::string link = slots + "/S1";
    const bench::ByteCounts before = b.proxy->Counts();
    const Clock::time_point begin = Clock::now();
    if (symlink(b.proxy->Path().c_str(), link.c_str()) != 0) ++figure.failed;
    AwaitResult(pid, outPath, begin, figure);
    const bench::ByteCounts after = b.proxy->Counts();
    figure.bytes = {after.toAdapter - before.toAdapter, after.fromAdapter - before.fromAdapter};
    End(pid);
    unlink(link.c_str());
    return figure;
}

bool WaitFor(const std::string& path, bool present) {
    const Clock::time_point limit = Clock::now() + kStartLimit;
    while (Exists(path) != present) {
        if (Clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Figure WineCycle(const Bench& b, int which, int run) {
    Figure figure;
    const std::string ledger = b.work + "/ledger-wine.sqlite3";
    const std::string outPath = b.work + "/wine-" + std::to_string(run) + ".jsonl";
    const pid_t pid =
        Spawn({"wine", b.exe, "station", "--from",
               WindowsPath(b.work + "/profile-" + std::to_string(which) + ".toml"), "-p", kComPort,
               "--ledger", WindowsPath(ledger), "--json", "--count", "1"},
              outPath, b.log);
    if (pid < 0 || !StartedAndReady(pid, ledger)) {
        ++figure.failed;
        if (pid > 0) End(pid);
        return figure;
    }
    // The device's name first, then the list that makes it a port, as a
    // driver adds them.
    unlink(b.dosLink.c_str());
    if (symlink(b.proxy->Path().c_str(), b.dosLink.c_str()) != 0) ++figure.failed;
    const bench::ByteCounts before = b.proxy->Counts();
    const Clock::time_point begin = Clock::now();
    Touch(b.control + "/plug");
    AwaitResult(pid, outPath, begin, figure);
    const bench::ByteCounts after = b.proxy->Counts();
    figure.bytes = {after.toAdapter - before.toAdapter, after.fromAdapter - before.fromAdapter};
    if (!WaitFor(b.control + "/listed", true)) ++figure.failed;
    End(pid);
    unlink((b.control + "/plug").c_str());
    if (!WaitFor(b.control + "/listed", false)) ++figure.failed;
    unlink(b.dosLink.c_str());
    return figure;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Column {
    std::vector<Figure> runs;
    double Of(double Figure::*field) const {
        std::vector<double> values;
        for (const Figure& f : runs) values.push_back(f.*field);
        return Median(values);
    }
    int Failed() const {
        int failed = 0;
        for (const Figure& f : runs) failed += f.failed;
        return failed;
    }
};

void Print(const char* name, const Column& c) {
    // Bytes and wire time of the median run: the two profiles differ a little.
    std::vector<Figure> sorted = c.runs;
    std::sort(sorted.begin(), sorted.end(),
              [](const Figure& x, const Figure& y) { return x.measuredMs < y.measuredMs; });
    const Figure& any = sorted[sorted.size() / 2];
    std::printf("%-30s %7d %10llu %9llu %9.1f %12.1f %12.1f\n", name, c.Failed(),
                static_cast<unsigned long long>(any.bytes.toAdapter),
                static_cast<unsigned long long>(any.bytes.fromAdapter), any.WireMs(),
                c.Of(&Figure::settlingMs), c.Of(&Figure::measuredMs));
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string Option(int argc, char** argv, const std::string& name) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (argv[i] == name) return argv[i + 1];
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const char* prefix = std::getenv("WINEPREFIX");
    const std::string exe = Option(argc, argv, "--exe");
    const std::string plug = Option(argc, argv, "--plug");
    if (!prefix || exe.empty() || plug.empty()) {
        std::fprintf(stderr,
                     "usage (inside scripts/with-wine.sh): kestrune-station-wine-bench --cli "
                     "PROGRAM --exe WINDOWS_PROGRAM --plug PORT_PLUG_PROGRAM --work DIR --port "
                     "ADAPTER_TERMINAL [--runs N]\n");
        return 2;
    }
    bench::ProgramBench program;
    if (!bench::StartProgramBench(argc, argv, "kestrune-station-wine-bench", program)) return 2;
    Bench b;
    b.cli = program.cli;
    b.exe = exe;
    // As /proc tells the ledger's path: with no link in it.
    char* real = realpath(program.work.c_str(), nullptr);
    b.work = real ? real : program.work;
    std::free(real);
    b.log = b.work + "/station-wine-bench-output.txt";
    b.proxy = program.proxies[0].get();
    std::string port = kComPort;
    std::transform(port.begin(), port.end(), port.begin(), ::tolower);
    b.dosLink = std::string(prefix) + "/dosdevices/" + port;
    b.control = b.work + "/port-plug";
    mkdir(b.control.c_str(), 0700);
    for (const char* stale : {"/plug", "/listed", "/ready", "/quit", "/error"}) {
        unlink((b.control + stale).c_str());
    }
    for (int which = 0; which < 2; ++which) {
        std::ofstream(b.work + "/profile-" + std::to_string(which) + ".toml") << Profile(which);
    }

    const std::string loadBefore = LoadAverage();
    const pid_t plugger = Spawn({"wine", plug, WindowsPath(b.control), kComPort},
                                b.work + "/port-plug-output.txt", b.log);
    if (plugger < 0 || !WaitFor(b.control + "/ready", true)) {
        std::fprintf(stderr, "kestrune-station-wine-bench: kestrune-port-plug.exe did not start\n");
        if (plugger > 0) End(plugger);
        return 1;
    }
    Column linuxStation;
    Column wineStation;
    for (int i = 0; i < program.runs; ++i) {
        // Turns and profiles swap each run: neither station always goes first
        // or always writes the same values.
        if (i % 2 == 0) {
            linuxStation.runs.push_back(LinuxCycle(b, 0, i));
            wineStation.runs.push_back(WineCycle(b, 1, i));
        } else {
            wineStation.runs.push_back(WineCycle(b, 0, i));
            linuxStation.runs.push_back(LinuxCycle(b, 1, i));
        }
        if (Exists(b.control + "/error")) break;
    }
    Touch(b.control + "/quit");
    End(plugger);
    const std::string loadAfter = LoadAverage();

    std::printf(
        "\nStation on Windows (Wine) beside Linux: one slot, 7 settings, line %u bit/s, %u bits\n"
        "a byte, the same adapter; median of %d runs each, in turns; from the port's\n"
        "appearance to its result (settling included)\n",
        bench::kBitRate, bench::kBitsPerByte, program.runs);
    std::printf("%-30s %7s %10s %9s %9s %12s %12s\n", "station", "failed", "bytes out", "bytes in",
                "wire ms", "to seen ms", "measured ms");
    Print("linux: kestrune-cli", linuxStation);
    Print("windows: kestrune-cli.exe", wineStation);
    const double ratio = wineStation.Of(&Figure::measuredMs) / linuxStation.Of(&Figure::measuredMs);
    std::printf("Targets:\n  %-58s %8.2f (target at most %.2f, %s)\n",
                "windows / linux, measured time", ratio, kWineTarget,
                ratio <= kWineTarget ? "met" : "MISSED");
    std::printf("  /proc/loadavg before %s, after %s\n", loadBefore.c_str(), loadAfter.c_str());
    const int failed = linuxStation.Failed() + wineStation.Failed();
    if (failed)
        std::printf("%d cycles failed (see %s and %s/*.jsonl)\n", failed, b.log.c_str(),
                    b.work.c_str());
    return failed ? 1 : 0;
}

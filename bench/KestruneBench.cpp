// Time on the line of the form's commands against the virtual adapter with
// its pacing on: for the session open after the pre-open command, and for
// the library calls of Read, Write (without its pause) and Default, the
// bytes each way, the wire time those bytes need at 9600 bit/s and 11 bits
// a byte, the measured time, and their ratio. It prints figures; it passes
// or fails nothing.
//
//   kestrune-bench --port ADAPTER_TERMINAL [--runs N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/FormSequences.h"
#include "bench/LineProxy.h"
#include "device/TestEngine.h"

namespace {

constexpr uint32_t kBitRate = 9600;
constexpr uint32_t kBitsPerByte = 11;  // 8E1: start, 8 data, parity, stop
constexpr double kRatioTarget = 1.10;
constexpr double kOpenTargetMs = 400;

struct Figure {
    std::string name;
    int calls = 0;
    int failed = 0;
    bench::ByteCounts bytes;
    double measuredMs = 0;

    double WireMs() const {
        return 1000.0 * static_cast<double>(bytes.toAdapter + bytes.fromAdapter) * kBitsPerByte /
               kBitRate;
    }
    double Ratio() const { return WireMs() > 0 ? measuredMs / WireMs() : 0; }
};

using Clock = std::chrono::steady_clock;

Figure Measure(const std::string& name, bench::LineProxy& line,
               const std::function<bench::CallCount()>& run) {
    Figure figure;
    figure.name = name;
    bench::ByteCounts before = line.Counts();
    Clock::time_point begin = Clock::now();
    bench::CallCount count = run();
    figure.measuredMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    bench::ByteCounts after = line.Counts();
    figure.calls = count.calls;
    figure.failed = count.failed;
    figure.bytes = {after.toAdapter - before.toAdapter, after.fromAdapter - before.fromAdapter};
    return figure;
}

// The run with the median ratio, so one slow scheduling blip does not
// stand for the command.
Figure Median(std::vector<Figure> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figure& a, const Figure& b) { return a.Ratio() < b.Ratio(); });
    return runs[runs.size() / 2];
}

void Print(const Figure& f, const char* target) {
    std::printf("%-8s %6d %7d %10llu %9llu %9.1f %12.1f %6.3f  %s\n", f.name.c_str(), f.calls,
                f.failed, static_cast<unsigned long long>(f.bytes.toAdapter),
                static_cast<unsigned long long>(f.bytes.fromAdapter), f.WireMs(), f.measuredMs,
                f.Ratio(), target);
}

// The form's pre-open command: the port opened, nine bytes written, closed.
bool SendPreOpenCommand(const std::string& path) {
    const unsigned char command[] = {'A', 'T', '+', 'B', 'T', 'I', '1', '\r', 0};
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write(fd, command, sizeof command) == static_cast<ssize_t>(sizeof command);
    close(fd);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--port") {
            port = argv[i + 1];
        } else if (name == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    if (port.empty() || argc % 2 == 0) {
        std::fprintf(stderr, "usage: kestrune-bench --port ADAPTER_TERMINAL [--runs N]\n");
        return 2;
    }

    bench::LineProxy line(kBitRate, kBitsPerByte);
    std::string error;
    if (!line.Start(port, &error)) {
        std::fprintf(stderr, "kestrune-bench: %s\n", error.c_str());
        return 2;
    }
    if (!SendPreOpenCommand(line.Path())) {
        std::fprintf(stderr, "kestrune-bench: cannot send the pre-open command\n");
        return 2;
    }
    line.Drain();

    uint32_t session = 0;
    Figure open = Measure("open", line, [&] {
        session = openTestEngine(1, line.Path().c_str(), 9600, 5000, 0);
        return bench::CallCount{1, session == 0 ? 1 : 0};
    });
    if (session == 0) {
        std::fprintf(stderr, "kestrune-bench: no session on %s\n", port.c_str());
        return 1;
    }

    std::vector<Figure> figures;
    const std::pair<const char*, bench::CallCount (*)(uint32_t)> commands[] = {
        {"Read", bench::ReadSequence},
        {"Write", bench::WriteSequence},
        {"Default", bench::DefaultSequence},
    };
    for (const auto& [name, sequence] : commands) {
        std::vector<Figure> measured;
        for (int i = 0; i < runs; ++i) {
            measured.push_back(Measure(name, line, [&] { return sequence(session); }));
        }
        figures.push_back(Median(measured));
    }
    closeTestEngine(session);

    std::printf(
        "Line: %u bit/s, %u bits a byte; median of %d runs; Write and Default without "
        "their 1000 ms pause\n",
        kBitRate, kBitsPerByte, runs);
    std::printf("%-8s %6s %7s %10s %9s %9s %12s %6s\n", "command", "calls", "failed", "bytes out",
                "bytes in", "wire ms", "measured ms", "ratio");
    char openTarget[64];
    std::snprintf(openTarget, sizeof openTarget, "(link up: target %.0f ms, %s)", kOpenTargetMs,
                  open.measuredMs <= kOpenTargetMs ? "met" : "MISSED");
    Print(open, openTarget);
    int failed = open.failed;
    for (const Figure& f : figures) {
        char target[64];
        std::snprintf(target, sizeof target, "(target %.2f, %s)", kRatioTarget,
                      f.Ratio() <= kRatioTarget ? "met" : "MISSED");
        Print(f, target);
        failed += f.failed;
    }
    if (failed)
        std::printf("%d library calls failed: the figures are not those of a clean run\n", failed);
    return failed ? 1 : 0;
}

// Time on the line of the form's commands against the virtual adapter with
// its pacing on: for the session open after the pre-open command, and for
// the library calls of Read, Write (without its pause) and Default, the
// bytes each way, the wire time those bytes need at 9600 bit/s and 11 bits
// a byte, the measured time, their ratio, and the pure acknowledgement
// frames and retransmissions among them; then a write and a read of a key
// of 255 words. It prints figures against their targets and passes or
// fails nothing; it exits 1 when a library call fails, with no table.
//
//   kestrune-bench --port ADAPTER_TERMINAL [--runs N]
//   kestrune-bench --port ADAPTER_TERMINAL --replay
//
// --replay runs Read, Write and Default once each and prints nothing, for
// comparing the calls with the form's in the adapter's trace.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/FormSequences.h"
#include "bench/LineProxy.h"
#include "config/KeyMap.h"
#include "device/TestEngine.h"

namespace {

using bench::kBitRate;
using bench::kBitsPerByte;
constexpr double kOpenTargetMs = 400;
// Long enough for the pure acknowledgement that ends a command.
constexpr auto kSettle = std::chrono::milliseconds(100);
constexpr uint16_t kLongKey = 0x0300;  // a key the form never touches
constexpr uint16_t kLongKeyWords = 255;

struct Target {
    uint64_t maxBytes = 0;  // 0: none
    double maxRatio = 0;    // 0: none
    bool noRetransmission = false;
};

struct Figure {
    std::string name;
    int calls = 0;
    int failed = 0;
    bench::ByteCounts bytes;
    double measuredMs = 0;

    uint64_t Bytes() const { return bytes.toAdapter + bytes.fromAdapter; }
    double WireMs() const { return bench::WireMs(Bytes()); }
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
    // The command's last acknowledgement follows it by a few milliseconds.
    line.Drain();
    std::this_thread::sleep_for(kSettle);
    bench::ByteCounts after = line.Counts();
    figure.calls = count.calls;
    figure.failed = count.failed;
    figure.bytes = {after.toAdapter - before.toAdapter, after.fromAdapter - before.fromAdapter,
                    after.ackOnly - before.ackOnly, after.retransmissions - before.retransmissions};
    return figure;
}

// The run with the median ratio, so one slow scheduling blip does not
// stand for the command.
Figure Median(std::vector<Figure> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figure& a, const Figure& b) { return a.Ratio() < b.Ratio(); });
    return runs[runs.size() / 2];
}

std::string Verdict(const Figure& f, const Target& target) {
    std::string text;
    bool met = true;
    auto add = [&](const std::string& part, bool ok) {
        text += (text.empty() ? "" : ", ") + part;
        met = met && ok;
    };
    if (target.maxBytes) {
        add("bytes <= " + std::to_string(target.maxBytes), f.Bytes() <= target.maxBytes);
    }
    if (target.maxRatio > 0) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "ratio <= %.2f", target.maxRatio);
        add(ratio, f.Ratio() <= target.maxRatio);
    }
    if (target.noRetransmission) add("0 retransmissions", f.bytes.retransmissions == 0);
    if (text.empty()) return "";
    return "(target " + text + ": " + (met ? "met" : "MISSED") + ")";
}

void Print(const Figure& f, const std::string& verdict) {
    std::printf("%-9s %5d %9llu %8llu %6llu %8.1f %11.1f %6.3f %9llu %7llu  %s\n", f.name.c_str(),
                f.calls, static_cast<unsigned long long>(f.bytes.toAdapter),
                static_cast<unsigned long long>(f.bytes.fromAdapter),
                static_cast<unsigned long long>(f.Bytes()), f.WireMs(), f.measuredMs, f.Ratio(),
                static_cast<unsigned long long>(f.bytes.ackOnly),
                static_cast<unsigned long long>(f.bytes.retransmissions), verdict.c_str());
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

uint16_t LongKeyWord(uint16_t i) {
    return static_cast<uint16_t>(0x0100 + i);
}

bench::CallCount WriteLongKey(uint32_t session) {
    uint16_t words[kLongKeyWords];
    for (uint16_t i = 0; i < kLongKeyWords; ++i) words[i] = LongKeyWord(i);
    const bool ok = psWrite(session, kLongKey, STORE_WRITE, kLongKeyWords, words) == TE_STATUS_OK;
    return {1, ok ? 0 : 1};
}

// A read that delivers other words than were written counts as failed.
bench::CallCount ReadLongKey(uint32_t session) {
    uint16_t words[kLongKeyWords] = {};
    uint16_t length = 0;
    bool ok =
        psRead(session, kLongKey, STORE_READ, kLongKeyWords, words, &length) == TE_STATUS_OK &&
        length == kLongKeyWords;
    for (uint16_t i = 0; ok && i < kLongKeyWords; ++i) ok = words[i] == LongKeyWord(i);
    return {1, ok ? 0 : 1};
}

struct Command {
    const char* name;
    bench::CallCount (*run)(uint32_t);
    Target target;
};

const Command kCommands[] = {
    {"Read", bench::ReadSequence, {1450, 1.05, false}},
    {"Write", bench::WriteSequence, {1300, 1.05, false}},
    {"Default", bench::DefaultSequence, {2650, 1.05, false}},
    {"Write255", WriteLongKey, {0, 0, true}},
    {"Read255", ReadLongKey, {0, 0, true}},
};

bool ReportFailures(const Figure& f) {
    if (f.failed == 0) return false;
    std::fprintf(stderr, "kestrune-bench: %s: %d of %d library calls failed\n", f.name.c_str(),
                 f.failed, f.calls);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port;
    int runs = 5;
    bool replay = false;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool hasValue = i + 1 < argc;
        if (name == "--port" && hasValue) {
            port = argv[++i];
        } else if (name == "--runs" && hasValue) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (name == "--replay") {
            replay = true;
        } else {
            usage = true;
        }
    }
    if (port.empty() || usage) {
        std::fprintf(stderr,
                     "usage: kestrune-bench --port ADAPTER_TERMINAL [--runs N | --replay]\n");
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

    if (replay) {
        int failed = 0;
        for (auto sequence : {bench::ReadSequence, bench::WriteSequence, bench::DefaultSequence}) {
            failed += sequence(session).failed;
        }
        closeTestEngine(session);
        if (failed) std::fprintf(stderr, "kestrune-bench: %d library calls failed\n", failed);
        return failed ? 1 : 0;
    }

    std::vector<std::pair<Figure, Target>> figures;
    for (const Command& command : kCommands) {
        std::vector<Figure> measured;
        for (int i = 0; i < runs; ++i) {
            measured.push_back(Measure(command.name, line, [&] { return command.run(session); }));
            if (ReportFailures(measured.back())) {
                closeTestEngine(session);
                return 1;
            }
        }
        figures.emplace_back(Median(measured), command.target);
    }
    closeTestEngine(session);

    std::printf(
        "Line: %u bit/s, %u bits a byte; median of %d runs; Write and Default without "
        "their 1000 ms pause\n",
        kBitRate, kBitsPerByte, runs);
    std::printf("%-9s %5s %9s %8s %6s %8s %11s %6s %9s %7s\n", "command", "calls", "bytes out",
                "bytes in", "bytes", "wire ms", "measured ms", "ratio", "pure acks", "resent");
    char openTarget[64];
    std::snprintf(openTarget, sizeof openTarget, "(link up: target %.0f ms, %s)", kOpenTargetMs,
                  open.measuredMs <= kOpenTargetMs ? "met" : "MISSED");
    Print(open, openTarget);
    for (const auto& [figure, target] : figures) Print(figure, Verdict(figure, target));
    return 0;
}

/*
 * Drives a ProofCore against two real serial ports on the steady clock. Both ports are opened at
 * their sides' data lines, the unit first. Each round then writes what the core holds for each
 * port and reads each port for at most kReadSliceMs, or less when the core's deadline is nearer.
 * It feeds the bytes to the core with the time they came, and runs TimePassed once the deadline is
 * reached. The loop ends with the core's result, or returns nothing when a port fails, with
 * *failed naming that port.
 */
#include "station/ProofRun.h"

#include <algorithm>
#include <chrono>

#include "serial/SerialPort.h"

namespace station {
namespace {

// Each port is looked at this often at least while the other is quiet.
constexpr int64_t kReadSliceMs = 2;

// Milliseconds on the steady clock, so a change of wall time cannot stretch or cut the proof's
// deadlines; only differences between two values mean anything.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Any parity letter other than 'E' or 'O' opens the port without parity.
serial::Parity ParityOf(const DataLine& line) {
    return line.parity == 'E'   ? serial::Parity::Even
           : line.parity == 'O' ? serial::Parity::Odd
                                : serial::Parity::None;
}

bool OpenAt(serial::SerialPort& port, const std::string& name, const DataLine& line,
            std::string& error) {
    const serial::Parity parity = ParityOf(line);
    // SetFormat runs only once Open succeeded and sets the stop bits as well; either failing gives
    // the same message, such as "cannot open NAME at 115200 8E1".
    if (port.Open(name, line.baud, parity) && port.SetFormat(line.baud, parity, line.stopBits)) {
        return true;
    }
    error = "cannot open " + name + " at " + line.Text();
    return false;
}

}  // namespace

std::optional<ProofResult> RunProof(const std::string& unitPort, const std::string& goldenPort,
                                    const ProofPlan& plan, std::string& error, ProofPort* failed) {
    // Without a caller's pointer, *failed goes to a local, so each step below can set it without a
    // check.
    ProofPort unused;
    if (failed == nullptr) failed = &unused;
    serial::SerialPort unit;
    serial::SerialPort golden;
    *failed = ProofPort::Unit;
    if (!OpenAt(unit, unitPort, plan.unit, error)) return std::nullopt;
    *failed = ProofPort::Golden;
    if (!OpenAt(golden, goldenPort, plan.golden, error)) return std::nullopt;
    struct Side {
        serial::SerialPort& port;
        const std::string& name;
        ProofPort which;
    };
    // The unit comes first in both loops, so each round writes and reads the unit before the
    // golden.
    Side sides[] = {{unit, unitPort, ProofPort::Unit}, {golden, goldenPort, ProofPort::Golden}};
    ProofCore core(plan, NowMs());
    uint8_t buffer[4096];
    while (!core.Result()) {
        for (Side& side : sides) {
            const std::vector<uint8_t> out = core.TakeToSend(side.which);
            if (!out.empty() && !side.port.Write(out.data(), out.size())) {
                *failed = side.which;
                error = "writing to " + side.name + " failed";
                return std::nullopt;
            }
        }
        for (Side& side : sides) {
            const int64_t now = NowMs();
            // A read waits at most kReadSliceMs so the other port is looked at soon, and not at
            // all once the deadline has passed: 1 ms to go gives 1, a passed deadline gives 0,
            // INT64_MAX gives 2.
            const int64_t wait = std::clamp<int64_t>(core.NextDeadline() - now, 0, kReadSliceMs);
            const long got = side.port.Read(buffer, sizeof buffer, static_cast<uint32_t>(wait));
            if (got < 0) {
                *failed = side.which;
                error = "reading " + side.name + " failed";
                return std::nullopt;
            }
            // Received is called even when nothing came, stamped with the time after the read
            // returned.
            core.Received(side.which, buffer, static_cast<size_t>(got), NowMs());
        }
        const int64_t now = NowMs();
        // TimePassed runs only at or after the deadline the core asked for; bytes it queues go out
        // at the top of the next round.
        if (now >= core.NextDeadline()) core.TimePassed(now);
    }
    return core.Result();
}

}  // namespace station

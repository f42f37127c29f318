/*
 * Turns the command-line words into Options and supplies the usage text. ParseOptions fills a
 * local Options and copies it to the caller only when every word and every cross-option check
 * passes, so a failing call leaves options as they were and sets error. The helpers above it check
 * digits, length and range before converting, so a value that parses is already within its limit.
 */
#include "adapter/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace adapter {
namespace {

// The value must be a whole, finite number in 0..1. For example, "0.25" passes, while "1.5", "nan"
// and "0.2x" are refused, the last because strtod stops before the end.
bool ParseRate(const std::string& text, double& rate) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0 || value > 1) return false;
    rate = value;
    return true;
}

// At most four hex digits means the value is at most 0xFFFF, so the cast cannot lose bits. For
// example, "295" gives 0x0295, and "10000" is refused by its length.
bool ParseKey(const std::string& text, uint16_t& key) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    key = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

// Allowing only digits refuses the sign and leading spaces that strtoull would otherwise accept,
// so "-1" cannot wrap around. errno refuses anything above 18446744073709551615.
bool ParseSeed(const std::string& text, uint64_t& seed) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    seed = value;
    return true;
}

// The length check keeps strtoul in range, and the value check does the rest. For example, "255"
// passes, "256" fails the value check, and "0255" fails on length.
bool ParseLatency(const std::string& text, uint32_t& ms) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > 255) return false;
    ms = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

std::string UsageText() {
    return "Usage: kestrune-adapter --store-dir DIR [options]\n"
           "Plays a Bluetooth RS-232 adapter on a pseudo-terminal. Prints\n"
           "'kestrune-adapter: ready on PTY' once the terminal can be opened.\n"
           "\n"
           "  --store-dir DIR     directory of the persistent stores (created if absent):\n"
           "                      implementation.psr (created empty if absent) and\n"
           "                      factory.psr (copied from the delivery state if absent)\n"
           "  --factory FILE      delivery-state factory store to copy when DIR has none\n"
           "                      (default: stores/factory.psr next to the program, or\n"
           "                      ../share/kestrune/factory.psr from it once installed)\n"
           "  --link PATH         also reach the terminal through this symbolic link;\n"
           "                      an existing link is replaced, any other file is not\n"
           "  --mode data|link    UART mode at power-on (default data: AT+BTI1 CR\n"
           "                      switches to link mode)\n"
           "  --strict-baud       understand the switch command only when the host's\n"
           "                      line speed is the data baud of key 0x0295; at any\n"
           "                      other speed data-mode bytes are noise (default off)\n"
           "  --stuck-key KEY     writes to KEY (hexadecimal) are answered OK and\n"
           "                      change nothing, as a worn store cell; repeatable\n"
           "  --pace, --no-pace   send at the line's byte rate, 9600 bit/s, 8N1 in data\n"
           "                      mode and 8E1 in link mode (default --pace)\n"
           "  --usb-latency MS    sit behind a USB bridge whose latency timer is MS\n"
           "                      (0 to 255): what the adapter sends reaches the host\n"
           "                      when the timer runs out or 62 bytes fill a packet\n"
           "                      (default 0: no bridge)\n"
           "  --drop R            chance in 0..1 that a frame is lost\n"
           "  --corrupt R         chance that a frame has one bit flipped\n"
           "  --duplicate R       chance that a frame arrives twice\n"
           "                      (one fault a frame at most: the three add up to 1 at most)\n"
           "  --faults in|out|both  which direction the faults hit (default both)\n"
           "  --seed N            seed of the fault generator (default 1)\n"
           "  --trace FILE|-      write a readable trace of frames and commands\n"
           "  --air DIR           talk over the air with the adapters that share DIR:\n"
           "                      after a boot a master with reconnect set calls the\n"
           "                      slave whose address is its peer (same PIN), then\n"
           "                      data-mode bytes go across (DIR is created if absent)\n"
           "  --air-dead          with --air: the radio never answers nor calls\n"
           "  --air-page MS       with --air: a call is answered MS milliseconds after\n"
           "                      it arrives (0 to 60000), as a slow page\n"
           "  --air-damage R      with --air: chance in 0..1 that a byte over the air\n"
           "                      has one bit flipped (seeded by --seed)\n"
           "  --data-baud-limit BAUD  with --air: the RS-232 side keeps up to BAUD bit/s:\n"
           "                      at a higher data baud what the host sends in data\n"
           "                      mode never reaches the air (AT+BTI1 is still heard,\n"
           "                      bytes from the air still leave)\n"
           "  --help              show this text\n"
           "\n"
           "SIGTERM or SIGINT ends it cleanly and removes the link.\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    Options parsed;
    std::string airFault;  // the last radio fault given, for the message without --air
    // Each word is handled in order, so a repeated option keeps its last value. The one exception
    // is --stuck-key, whose values add up.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const size_t equals = name.find('=');
        // Only words starting with "--" are split at "=", so "--seed=5" gives name "--seed" and
        // value "5". A word like "-h=1" stays whole and is refused as an unknown option.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            hasValue = true;
        }
        // Takes the next word when no value came after "=", and moves i past it. A next word that
        // starts with "--" counts as a missing value, so "--trace --pace" fails. A lone "-", as in
        // "--trace -", is still taken.
        auto needValue = [&]() {
            if (hasValue) return true;
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Flags refuse an inline value, so "--pace=1" is an error.
        auto noValue = [&]() {
            if (!hasValue) return true;
            error = "option " + name + " takes no value";
            return false;
        };
        if (name == "--help" || name == "-h") {
            if (!noValue()) return false;
            parsed.help = true;
        } else if (name == "--air-dead") {
            if (!noValue()) return false;
            parsed.airFaults.dead = true;
            // Each radio option records its name, so the check after the loop can name the last
            // one given without --air.
            airFault = name;
        } else if (name == "--air-page") {
            if (!needValue()) return false;
            // Digits and at most five of them are checked before strtoul, so the 60000 limit is
            // compared on a value that cannot overflow. A sign such as "+5" is refused.
            if (value.empty() || value.size() > 5 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::strtoul(value.c_str(), nullptr, 10) > 60000) {
                error = "--air-page needs a whole number of milliseconds from 0 to 60000, not '" +
                        value + "'";
                return false;
            }
            parsed.airFaults.pageMs = std::strtoul(value.c_str(), nullptr, 10);
            airFault = name;
        } else if (name == "--air-damage") {
            if (!needValue()) return false;
            if (!ParseRate(value, parsed.airFaults.damage)) {
                error = name + " needs a number from 0 to 1, not '" + value + "'";
                return false;
            }
            airFault = name;
        } else if (name == "--data-baud-limit") {
            if (!needValue()) return false;
            // At most seven digits keeps the value at or below 9999999, and zero is refused. This
            // option is also counted as a radio option.
            if (value.empty() || value.size() > 7 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::strtoul(value.c_str(), nullptr, 10) == 0) {
                error =
                    name + " needs a whole number of bit/s from 1 to 9999999, not '" + value + "'";
                return false;
            }
            parsed.machine.dataBaudLimit =
                static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            airFault = name;
        } else if (name == "--strict-baud") {
            if (!noValue()) return false;
            parsed.machine.strictBaud = true;
        } else if (name == "--stuck-key") {
            if (!needValue()) return false;
            uint16_t key = 0;
            if (!ParseKey(value, key)) {
                error = "--stuck-key needs a key of 1 to 4 hexadecimal digits, not '" + value + "'";
                return false;
            }
            // The set drops a key given twice.
            parsed.machine.stuckKeys.insert(key);
        } else if (name == "--pace" || name == "--no-pace") {
            if (!noValue()) return false;
            parsed.pace = name == "--pace";
        } else if (name == "--usb-latency") {
            if (!needValue()) return false;
            if (!ParseLatency(value, parsed.usbLatencyMs)) {
                error = "--usb-latency needs a whole number of milliseconds from 0 to 255, not '" +
                        value + "'";
                return false;
            }
        } else if (name == "--store-dir" || name == "--factory" || name == "--link" ||
                   name == "--trace" || name == "--air") {
            if (!needValue()) return false;
            if (value.empty()) {
                error = "option " + name + " needs a non-empty value";
                return false;
            }
            (name == "--store-dir" ? parsed.storeDir
             : name == "--factory" ? parsed.factoryFile
             : name == "--link"    ? parsed.linkPath
             : name == "--air"     ? parsed.airDir
                                   : parsed.tracePath) = value;
        } else if (name == "--mode") {
            if (!needValue()) return false;
            if (value != "data" && value != "link") {
                error = "--mode must be data or link, not '" + value + "'";
                return false;
            }
            parsed.machine.startMode = value == "data" ? Mode::Data : Mode::Link;
        } else if (name == "--drop" || name == "--corrupt" || name == "--duplicate") {
            if (!needValue()) return false;
            // The reference chooses which rate is filled in. Each rate is checked alone here, and
            // their sum is checked after the loop.
            double& rate = name == "--drop"      ? parsed.machine.faults.drop
                           : name == "--corrupt" ? parsed.machine.faults.corrupt
                                                 : parsed.machine.faults.duplicate;
            if (!ParseRate(value, rate)) {
                error = name + " needs a number from 0 to 1, not '" + value + "'";
                return false;
            }
        } else if (name == "--faults") {
            if (!needValue()) return false;
            if (value != "in" && value != "out" && value != "both") {
                error = "--faults must be in, out or both, not '" + value + "'";
                return false;
            }
            // "in" turns on input faults only, "out" output faults only, and "both" turns on both.
            parsed.machine.faultsOnInput = value != "out";
            parsed.machine.faultsOnOutput = value != "in";
        } else if (name == "--seed") {
            if (!needValue()) return false;
            if (!ParseSeed(value, parsed.machine.seed)) {
                error = "--seed needs a whole number from 0 to 18446744073709551615, not '" +
                        value + "'";
                return false;
            }
        } else if (name.rfind("-", 0) == 0) {
            error = "unknown option '" + name + "'";
            return false;
        } else {
            error = "unexpected argument '" + name + "'";
            return false;
        }
    }
    // Help returns before the required checks, so "--help" alone succeeds without --store-dir.
    if (parsed.help) {
        options = parsed;
        return true;
    }
    const FaultRates& faults = parsed.machine.faults;
    // The small margin keeps floating-point rounding in the sum from refusing rates that add up to
    // exactly 1.
    if (faults.drop + faults.corrupt + faults.duplicate > 1 + 1e-9) {
        error = "--drop, --corrupt and --duplicate add up to more than 1";
        return false;
    }
    if (parsed.storeDir.empty()) {
        error = "--store-dir DIR is required";
        return false;
    }
    // The radio is on exactly when --air named a directory.
    parsed.machine.air = !parsed.airDir.empty();
    if (!airFault.empty() && !parsed.machine.air) {
        error = airFault + " needs --air DIR";
        return false;
    }
    // The seed is copied after every word has been read, so --air-damage uses --seed in whichever
    // order the two were given.
    parsed.airFaults.seed = parsed.machine.seed;
    options = parsed;
    return true;
}

}  // namespace adapter

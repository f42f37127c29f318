#pragma once

// The COM ports that ports_fixture.sh prepares; keep the two in step.
namespace test_ports {

// Pseudo-terminals whose other end pty_ports.py records.
constexpr const char* kLine = "COM1";
constexpr const char* kHighLine = "COM12";
// A pseudo-terminal left at 576000 bit/s: Wine cannot report that rate.
constexpr const char* kUnreportableRate = "COM7";
// /dev/null: opens, but is no serial line.
constexpr const char* kNotSerial = "COM5";
// No device at all.
constexpr const char* kMissing = "COM30";

}  // namespace test_ports

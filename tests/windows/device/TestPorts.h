#pragma once

// The COM ports that ports_fixture.sh prepares; keep the two in step.
#include <string>

namespace test_ports {

// Pseudo-terminals whose other end pty_ports.py records.
constexpr const char* kLine = "COM1";
constexpr const char* kHighLine = "COM12";
// A pseudo-terminal left at 576000 bit/s: Wine cannot report that rate.
constexpr const char* kUnreportableRate = "COM7";
// /dev/null: opens, but is no serial line.
constexpr const char* kNotSerial = "COM5";
// A port of the list with no device at all: the highest that this
// machine leaves free, as the fixture found it.
std::string Missing();

// The fixture's folder (KESTRUNE_TEST_PORTS) as a Windows path; empty when
// the variable is unset.
std::string Folder();

}  // namespace test_ports

// The pre-open command, pressed as the DFU mode button, on real COM ports:
// pseudo-terminals whose far end pty_ports.py records, and ports that fail
// for real (see TestPorts.h).
#include "tests/windows/device/DeviceFormTest.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kCommand("AT+BTI1\r\0", 9);

class PreOpenCommandTest : public DeviceFormTest {};

TEST_F(PreOpenCommandTest, DfuModeSendsTheNineBytesAndChangesNothingElse) {
    WirePort wire(test_ports::kLine);
    std::string before = FormState();

    Press(IDC_DFU_MODE);

    EXPECT_EQ(Trace(), PreOpenCalls(test_ports::kLine));  // no library call, no button change
    EXPECT_EQ(wire.Received(), kCommand);
    EXPECT_EQ(FormState(), before);
    EXPECT_EQ(dlg_.m_hTestEngine, 0u);
}

TEST_F(PreOpenCommandTest, PortsAboveNineOpenThroughTheDevicePath) {
    WirePort low(test_ports::kLine);
    WirePort high(test_ports::kHighLine);
    SelectPort(test_ports::kHighLine);

    Press(IDC_DFU_MODE);

    EXPECT_EQ(Trace(), PreOpenCalls(test_ports::kHighLine));
    EXPECT_EQ(high.Received(), kCommand);
    EXPECT_EQ(low.Received(), "");
}

TEST_F(PreOpenCommandTest, KeepsTheRateAndFlowControlAndSendsEightNoneOne) {
    // A pseudo-terminal carries only 8 bits without parity, so the wire
    // shows the rate, the stop bits and the flow control; the trace shows
    // that 8 bits and no parity were asked for.
    WirePort wire(test_ports::kLine);
    wire.SetLine(115200, TWOSTOPBITS, true);

    Press(IDC_DFU_MODE);

    EXPECT_EQ(wire.Received(), kCommand);
    EXPECT_EQ(wire.Format(), "speed=115200 bits=8 parity=none stop=1 rtscts=on");
    EXPECT_EQ(Trace(), PreOpenCalls(test_ports::kLine));
    wire.SetLine(9600, ONESTOPBIT, false);
}

TEST_F(PreOpenCommandTest, TwoCallsOpenAndCloseThePortEachTime) {
    WirePort wire(test_ports::kLine);

    Press(IDC_DFU_MODE);
    // Between the calls the port is free: this side opens it and writes
    // (the marker of Received).
    EXPECT_EQ(wire.Received(), kCommand);
    Press(IDC_DFU_MODE);

    EXPECT_EQ(wire.Received(), kCommand);
    EXPECT_EQ(Trace(), Then(PreOpenCalls(test_ports::kLine), PreOpenCalls(test_ports::kLine)));
}

TEST_F(PreOpenCommandTest, MissingPortReportsTheOpenAndWritesNothing) {
    SelectPort(test_ports::Missing());

    Press(IDC_DFU_MODE);

    EXPECT_EQ(Trace(), (Lines{"CreateFileA \\\\.\\" + test_ports::Missing() +
                                  " rw share=0 existing flags=0 -> failed",
                              "message \"Open COM port failed!!!\""}));
}

// Each failure closes the port once, before its message, and sends nothing.
struct PortFailure {
    const char* port;
    Lines calls;
};

class PortFailureTest : public DeviceFormTest, public ::testing::WithParamInterface<PortFailure> {};

TEST_P(PortFailureTest, ClosesThePortOnceThenReports) {
    SelectPort(GetParam().port);

    Press(IDC_DFU_MODE);

    EXPECT_EQ(Trace(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(RealPorts, PortFailureTest,
                         ::testing::Values(
                             // /dev/null opens but takes no serial settings.
                             PortFailure{test_ports::kNotSerial,
                                         {"CreateFileA \\\\.\\COM5 rw share=0 existing flags=0",
                                          "SetCommTimeouts 100 100 100 100 100 -> failed",
                                          "SetupComm 8192 1024 -> failed", "CloseHandle",
                                          "message \"SetupComm failed!!\""}},
                             // The line's rate, 576000 bit/s, is one that Wine cannot report.
                             PortFailure{test_ports::kUnreportableRate,
                                         {"CreateFileA \\\\.\\COM7 rw share=0 existing flags=0",
                                          "SetCommTimeouts 100 100 100 100 100",
                                          "SetupComm 8192 1024", "GetCommState -> failed",
                                          "CloseHandle", "message \"GetCommState failed!!\""}}),
                         [](const ::testing::TestParamInfo<PortFailure>& info) {
                             return std::string(info.param.port);
                         });

TEST_F(PreOpenCommandTest, UnreportableRateSendsNothing) {
    WirePort wire(test_ports::kUnreportableRate);
    SelectPort(test_ports::kUnreportableRate);

    Press(IDC_DFU_MODE);

    EXPECT_EQ(wire.Received(), "");
}

TEST_F(PreOpenCommandTest, PortHeldByAnotherProgramReportsTheOpen) {
    WirePort wire(test_ports::kLine);
    const char* path = "\\\\.\\COM1";
    HANDLE held =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HANDLE second =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (second != INVALID_HANDLE_VALUE) {
        CloseHandle(second);
        CloseHandle(held);
        GTEST_SKIP() << "this system opens a port twice without sharing (Wine does)";
    }

    Press(IDC_DFU_MODE);
    CloseHandle(held);

    EXPECT_EQ(Trace(), (Lines{"CreateFileA \\\\.\\COM1 rw share=0 existing flags=0 -> failed",
                              "message \"Open COM port failed!!!\""}));
    EXPECT_EQ(wire.Received(), "");
}

TEST_F(PreOpenCommandTest, SetCommStateFailure) {
    GTEST_SKIP() << "no real port refuses the state it has just reported; under Wine a "
                    "pseudo-terminal takes every state GetCommState gives";
}

}  // namespace

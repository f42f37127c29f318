// Read, Connect, Disconnect and Reset with the scripted TestEngine library;
// the pre-open command goes to real ports (see TestPorts.h).
#include "tests/windows/device/DeviceFormTest.h"

namespace {

using Lines = std::vector<std::string>;

// Nine bytes: the length argument keeps the trailing NUL that a plain literal would cut off.
const std::string kCommand("AT+BTI1\r\0", 9);
// A Read press disables Write, Read and Default before it reads.
const Lines kReadDisables = {"enable IDC_WRITE 0", "enable IDC_READ 0", "enable IDC_DEFAULT 0"};
// The configuration read, which ends by enabling Write, Read and Default.
const Lines kConfigurationRead = {"key reads", "enable IDC_WRITE 1", "enable IDC_READ 1",
                                  "enable IDC_DEFAULT 1"};

// Example: Opened("COM1", 1) gives "openTestEngine 1 COM1 9600 5000 0 -> 1"; in these tests a
// refused open shows as "-> 0".
std::string Opened(const std::string& port, int handle) {
    return "openTestEngine 1 " + port + " 9600 5000 0 -> " + std::to_string(handle);
}

// The open step's button changes, from the form's initial state.
const Lines kSessionOpen = {"enable IDC_CONNECT 0", "enable IDC_DISCONNECT 1",
                            "enable IDC_RESET 1"};

class SessionControlTest : public DeviceFormTest {
protected:
    // Leaves a session open through Read and clears the trace, so the next press is traced alone;
    // a failed ASSERT here ends only this helper.
    void ReadOnce() {
        Press(IDC_READ);
        ASSERT_NE(dlg_.m_hTestEngine, 0u);
        trace_.Clear();
    }
    bool CommandsEnabled() const {
        return Enabled(IDC_WRITE) && Enabled(IDC_READ) && Enabled(IDC_DEFAULT);
    }
};

TEST_F(SessionControlTest, ReadOpensASessionThenReadsTheConfiguration) {
    WirePort wire(test_ports::kLine);

    Press(IDC_READ);

    // Order: pre-open calls, library open, session buttons, command disables, key reads, command
    // enables.
    EXPECT_EQ(Trace(), Then(Then(Then(PreOpenCalls(test_ports::kLine), {Opened("COM1", 1)}),
                                 Then(kSessionOpen, kReadDisables)),
                            kConfigurationRead));
    EXPECT_EQ(wire.Received(), kCommand);
    EXPECT_EQ(dlg_.m_hTestEngine, 1u);
    EXPECT_FALSE(Enabled(IDC_CONNECT));
    EXPECT_TRUE(Enabled(IDC_DISCONNECT) && Enabled(IDC_RESET) && CommandsEnabled());
}

TEST_F(SessionControlTest, ReadWithASessionOpenSendsNoCommandAndOpensNothing) {
    WirePort wire(test_ports::kLine);
    ReadOnce();
    EXPECT_EQ(wire.Received(), kCommand);

    Press(IDC_READ);

    // Connect, Disconnect and Reset are set again but already stand so.
    EXPECT_EQ(Trace(), Then(kReadDisables, kConfigurationRead));
    EXPECT_EQ(wire.Received(), "");
    // Still one session, so the second Read opened none.
    EXPECT_EQ(Library().OpenSessions(), 1u);
    EXPECT_EQ(dlg_.m_hTestEngine, 1u);
}

TEST_F(SessionControlTest, ReadThatCannotOpenReportsAfterThePreOpenMessage) {
    Library().openSucceeds = false;
    SelectPort(test_ports::Missing());
    std::string before = FormState();

    Press(IDC_READ);

    // The pre-open failure does not stop the library open, which is still tried on the missing
    // port and reports its own message.
    EXPECT_EQ(Trace(),
              (Lines{"CreateFileA \\\\.\\" + test_ports::Missing() +
                         " rw share=0 existing flags=0 -> failed",
                     "message \"Open COM port failed!!!\"", Opened(test_ports::Missing(), 0),
                     "message \"Can NOT open COM port!!\""}));
    EXPECT_EQ(dlg_.m_hTestEngine, 0u);
    // The form is unchanged, so no button was touched.
    EXPECT_EQ(FormState(), before);
    EXPECT_TRUE(CommandsEnabled());
}

// Starts on COM1, the form's default selection, as the expected "COM1" lines show.
TEST_F(SessionControlTest, ReadAfterAFailedOpenStartsAgainFromThePreOpenCommand) {
    WirePort wire(test_ports::kLine);
    Library().openSucceeds = false;
    Press(IDC_READ);
    EXPECT_EQ(Trace(), Then(PreOpenCalls(test_ports::kLine),
                            {Opened("COM1", 0), "message \"Can NOT open COM port!!\""}));
    EXPECT_EQ(wire.Received(), kCommand);
    trace_.Clear();

    Library().openSucceeds = true;
    Press(IDC_READ);

    EXPECT_EQ(Trace(), Then(Then(Then(PreOpenCalls(test_ports::kLine), {Opened("COM1", 1)}),
                                 Then(kSessionOpen, kReadDisables)),
                            kConfigurationRead));
    EXPECT_EQ(wire.Received(), kCommand);
}

TEST_F(SessionControlTest, ConnectOpensAndReadsWithoutDisablingTheCommands) {
    WirePort wire(test_ports::kLine);

    Press(IDC_CONNECT);

    // Write, Read and Default stay enabled, so the read changes none of them.
    EXPECT_EQ(Trace(), Then(Then(PreOpenCalls(test_ports::kLine), {Opened("COM1", 1)}),
                            Then(kSessionOpen, {"key reads"})));
    EXPECT_EQ(wire.Received(), kCommand);
    EXPECT_EQ(dlg_.m_hTestEngine, 1u);
}

TEST_F(SessionControlTest, ConnectThatCannotOpenReportsOpenComPortFailed) {
    Library().openSucceeds = false;
    std::string before = FormState();

    Press(IDC_CONNECT);

    EXPECT_EQ(Trace(), Then(PreOpenCalls(test_ports::kLine),
                            {Opened("COM1", 0), "message \"Open COM port failed!!\""}));
    EXPECT_EQ(dlg_.m_hTestEngine, 0u);
    EXPECT_EQ(FormState(), before);
}

TEST_F(SessionControlTest, DisconnectThenReadOpensANewSessionOnThePortSelectedThen) {
    WirePort low(test_ports::kLine);
    WirePort high(test_ports::kHighLine);
    ReadOnce();

    Press(IDC_DISCONNECT);
    EXPECT_EQ(Trace(),
              (Lines{"closeTestEngine 1", "enable IDC_CONNECT 1", "enable IDC_DISCONNECT 0"}));
    EXPECT_EQ(dlg_.m_hTestEngine, 0u);
    trace_.Clear();

    SelectPort(test_ports::kHighLine);
    Press(IDC_READ);

    // The new session gets handle 2, and only Connect and Disconnect change because Reset is still
    // enabled.
    EXPECT_EQ(Trace(),
              Then(Then(Then(PreOpenCalls(test_ports::kHighLine), {Opened("COM12", 2)}),
                        Then({"enable IDC_CONNECT 0", "enable IDC_DISCONNECT 1"}, kReadDisables)),
                   kConfigurationRead));
    EXPECT_EQ(low.Received(), kCommand);  // the first Read only
    EXPECT_EQ(high.Received(), kCommand);
    // One session, so the first was really closed by Disconnect.
    EXPECT_EQ(Library().OpenSessions(), 1u);
}

TEST_F(SessionControlTest, DisconnectWithoutASessionDoesNothing) {
    std::string before = FormState();

    Press(IDC_DISCONNECT);

    EXPECT_EQ(Trace(), Lines{});
    EXPECT_EQ(FormState(), before);
}

// No handle, so no bccmdSetColdReset line, only the pause.
TEST_F(SessionControlTest, ResetWithoutASessionOnlyPauses) {
    Press(IDC_RESET);

    // The button starts disabled, so only its enabling shows.
    EXPECT_EQ(Trace(), (Lines{"Sleep 1000", "enable IDC_RESET 1"}));
}

TEST_F(SessionControlTest, ResetKeepsTheSession) {
    ReadOnce();

    Press(IDC_RESET);

    // Handle 1, length 0, status 1; the button is disabled around the reset and the pause.
    EXPECT_EQ(Trace(), (Lines{"enable IDC_RESET 0", "bccmdSetColdReset 1 0 -> 1", "Sleep 1000",
                              "enable IDC_RESET 1"}));
    EXPECT_EQ(dlg_.m_hTestEngine, 1u);
    EXPECT_EQ(Library().OpenSessions(), 1u);
}

TEST_F(SessionControlTest, FailedResetReportsBeforeThePause) {
    ReadOnce();
    // The status prints as a number, -3 in the expected line.
    Library().coldResetStatus = TE_STATUS_TIMEOUT;

    Press(IDC_RESET);

    // The error message comes before the pause, and the button is still re-enabled at the end.
    EXPECT_EQ(Trace(),
              (Lines{"enable IDC_RESET 0", "bccmdSetColdReset 1 0 -> -3",
                     "message \"bccmdSetColdReset error!!\"", "Sleep 1000", "enable IDC_RESET 1"}));
    EXPECT_EQ(dlg_.m_hTestEngine, 1u);
}

}  // namespace

#include "serial/SerialPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "serial/PortName.h"
#include "serial/Termios.h"

namespace {

// What the far end's side of a pseudo-terminal holds before it must read.
constexpr size_t kTerminalBufferBytes = 4096;

// Both ends of a pseudo-terminal; the port under test opens the slave by path.
class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~PseudoTerminal() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    std::vector<uint8_t> ReadMaster(size_t count) {
        std::vector<uint8_t> bytes(count);
        size_t got = 0;
        while (got < count) {
            // Bytes that never come end the read rather than the test run.
            pollfd pfd{master, POLLIN, 0};
            if (poll(&pfd, 1, 2000) <= 0) break;
            ssize_t n = read(master, bytes.data() + got, count - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

TEST(SerialPort, LineSettingsAreRaw8E1AtTheRate) {
    termios tio{};
    tio.c_iflag = ICRNL | IXON | INPCK;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_lflag = ICANON | ECHO | ISIG;
    tio.c_cflag = CS7 | PARODD | CSTOPB | CRTSCTS;
    ASSERT_TRUE(serial::MakeRaw8E1(tio, 9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & (PARODD | CSTOPB | CRTSCTS));
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_EQ(tio.c_iflag, 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_FALSE(serial::MakeRaw8E1(tio, 12345));
}

TEST(SerialPort, OpenAppliesTheLineSettings) {
    // Twice: the second open finds the settings already in place.
    PseudoTerminal pty;
    for (int round = 0; round < 2; ++round) {
        serial::SerialPort port;
        ASSERT_TRUE(port.Open(pty.path, 19200));
        termios tio{};
        ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);
        // A pseudo-terminal keeps no parity bit; the rest must be there.
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_FALSE(tio.c_cflag & (CSTOPB | CRTSCTS));
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(tio.c_oflag & OPOST);
        EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B19200));
    }
}

TEST(SerialPort, CarriesEveryByteValueUnchanged) {
    PseudoTerminal pty;
    serial::SerialPort port;
    ASSERT_TRUE(port.Open(pty.path, 9600));
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);

    ASSERT_TRUE(port.Write(all.data(), all.size()));
    EXPECT_EQ(pty.ReadMaster(all.size()), all);

    ASSERT_EQ(write(pty.master, all.data(), all.size()), 256);
    std::vector<uint8_t> got;
    uint8_t buffer[300];
    while (got.size() < all.size()) {
        long n = port.Read(buffer, sizeof buffer, 1000);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, all);
}

TEST(SerialPort, OpenDiscardsWhatWasPending) {
    PseudoTerminal pty;
    ASSERT_EQ(write(pty.master, "stale", 5), 5);
    serial::SerialPort port;
    ASSERT_TRUE(port.Open(pty.path, 9600));
    ASSERT_EQ(write(pty.master, "fresh", 5), 5);
    uint8_t buffer[16];
    long n = port.Read(buffer, sizeof buffer, 1000);
    EXPECT_EQ(std::string(buffer, buffer + std::max(n, 0L)), "fresh");
}

TEST(SerialPort, OpenKeepsWhatWasSentBeforeForAFarEndSlowToRead) {
    // The pre-open command: its own open, nine bytes, close; then the
    // session's open at once, before the adapter has read a byte.
    // A backlog the far end has not read keeps the terminal's own buffer
    // full, so the command waits in the kernel's queue to the far end.
    PseudoTerminal pty;
    const uint8_t command[] = {'A', 'T', '+', 'B', 'T', 'I', '1', '\r', 0};
    const std::vector<uint8_t> backlog(kTerminalBufferBytes, 'x');
    std::vector<uint8_t> expected(backlog.size() + sizeof command, 'x');
    std::copy(std::begin(command), std::end(command), expected.end() - sizeof command);
    {
        serial::SerialPort preOpen;
        ASSERT_TRUE(preOpen.Open(pty.path, 9600));
        ASSERT_TRUE(preOpen.Write(backlog.data(), backlog.size()));
        ASSERT_TRUE(preOpen.Write(command, sizeof command));
    }
    serial::SerialPort session;
    ASSERT_TRUE(session.Open(pty.path, 9600));
    const std::vector<uint8_t> got = pty.ReadMaster(expected.size());
    ASSERT_EQ(got.size(), expected.size()) << "the open threw away bytes already sent";
    EXPECT_EQ(got, expected);
}

TEST(SerialPort, SetFormatChangesTheRateAndKeepsWhatCameIn) {
    // The pre-open command's port goes on as the link's: the chip's answer
    // to the switch must survive the change of format.
    PseudoTerminal pty;
    serial::SerialPort port;
    ASSERT_TRUE(port.Open(pty.path, 115200, serial::Parity::None));
    const uint8_t command[] = {'A', 'T', '+', 'B', 'T', 'I', '1', '\r', 0};
    ASSERT_TRUE(port.Write(command, sizeof command));
    EXPECT_TRUE(port.Drain(1000));
    EXPECT_EQ(pty.ReadMaster(sizeof command), std::vector<uint8_t>(command, command + 9));
    ASSERT_EQ(write(pty.master, "SYNC", 4), 4);
    ASSERT_TRUE(port.SetFormat(9600, serial::Parity::Even));
    termios tio{};
    ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B9600));
    uint8_t buffer[16];
    long n = port.Read(buffer, sizeof buffer, 1000);
    EXPECT_EQ(std::string(buffer, buffer + std::max(n, 0L)), "SYNC");
    EXPECT_FALSE(port.SetFormat(12345, serial::Parity::Even));

    // An adapter's data side in another format: a pseudo-terminal keeps the
    // speed and the stop bits (not the parity bit), and the port stays usable.
    ASSERT_TRUE(port.SetFormat(115200, serial::Parity::Odd, 2));
    ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    ASSERT_EQ(write(pty.master, "data", 4), 4);
    n = port.Read(buffer, sizeof buffer, 1000);
    EXPECT_EQ(std::string(buffer, buffer + std::max(n, 0L)), "data");
}

TEST(SerialPort, ReadEndsAtItsDeadlineOrWhenTheLineIsGone) {
    PseudoTerminal pty;
    serial::SerialPort port;
    ASSERT_TRUE(port.Open(pty.path, 9600));
    uint8_t buffer[16];
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 20), 0);
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 0), 0);
    close(pty.master);
    pty.master = -1;
    close(pty.slave);
    pty.slave = -1;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 1000), -1);
}

TEST(SerialPort, OpenFailsOnWhatIsNotASerialPort) {
    PseudoTerminal pty;
    serial::SerialPort port;
    EXPECT_FALSE(port.Open("", 9600));
    EXPECT_FALSE(port.Open("/nonexistent/ttyS0", 9600));
    EXPECT_FALSE(port.Open("/dev/null", 9600));
    EXPECT_FALSE(port.Open(pty.path, 12345));
    EXPECT_FALSE(port.IsOpen());
    uint8_t byte = 0;
    EXPECT_FALSE(port.Write(&byte, 1));
    EXPECT_EQ(port.Read(&byte, 1, 0), -1);
}

TEST(PortName, ComNamesBecomeDevicePathsAndNothingElseDoes) {
    const struct {
        const char* name;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM9", "\\\\.\\COM9"},
        {"COM10", "\\\\.\\COM10"},
        {"COM30", "\\\\.\\COM30"},
        {"com3", "\\\\.\\COM3"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"COM255", "\\\\.\\COM255"},
        {"COM", nullptr},
        {"COM0", nullptr},
        {"COM01", nullptr},
        {"COM256", nullptr},
        {"COM1 ", nullptr},
        {"COM1:", nullptr},
        {"COMX", nullptr},
        {"LPT1", nullptr},
        {"C:\\Windows\\win.ini", nullptr},
        {"\\\\.\\PhysicalDrive0", nullptr},
        {"..\\COM1", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> path = serial::Win32DevicePath(c.name);
        if (c.path) {
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(*path, c.path);
        } else {
            EXPECT_FALSE(path.has_value());
        }
    }
}

}  // namespace

// The real kestrune-adapter on a real pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <functional>

#include "tests/host/common/AdapterProcess.h"
#include "tests/host/common/TempDir.h"
#include "adapter/StoreFile.h"
#include "link/Link.h"
#include "link/Pdu.h"

namespace adapter {
namespace {

using testfiles::ReadText;
using testfiles::TempDir;
using testfiles::WriteText;

using Bytes = std::vector<uint8_t>;

// The same SYNC bytes the machine test uses; here they must be the first bytes the real program
// sends after switching.
const Bytes kSyncFrame{0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDA, 0xDC, 0xED, 0xED, 0xA9, 0x7A, 0xC0};
const Bytes kPreOpenCommand{'A', 'T', '+', 'B', 'T', 'I', '1', '\r', 0x00};
using testadapter::AdapterProcess;
using testadapter::kPatienceMs;
using testadapter::NowMs;
using testadapter::OpenRaw;
using testadapter::ReadUntil;
using testadapter::WaitForText;

std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// An implementation store with 0x0299 = 083e turns AT responses on, so OK comes before the SYNC.
// An empty file leaves the factory flags and gives the SYNC alone.
TEST(AdapterProgramTest, AnswersThePreOpenCommandAsTheFlagsSayThenSyncs) {
    const struct {
        const char* what;
        const char* implementation;
        std::string expected;
    } cases[] = {
        {"AT responses on", "&0299 = 083e\n", "OK\r\n" + AsText(kSyncFrame)},
        {"AT responses off (factory flags)", "", AsText(kSyncFrame)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteText(dir.File("implementation.psr"), c.implementation);
        AdapterProcess adapter({"--store-dir", dir.Path(), "--factory", KESTRUNE_SHIPPED_FACTORY});
        // Gives the pseudo-terminal path once the program is ready, or an empty string.
        const std::string pty = adapter.WaitReady();
        ASSERT_FALSE(pty.empty()) << adapter.Errors();

        // As under Wine: open, send the command, close; then open again.
        int fd = OpenRaw(pty);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, kPreOpenCommand.data(), kPreOpenCommand.size()), 9);
        ::close(fd);
        fd = OpenRaw(pty);
        ASSERT_GE(fd, 0);
        std::string got;
        // Reads until at least the expected length has arrived. Only that prefix is compared, so
        // later SYNC resends don't matter.
        EXPECT_TRUE(ReadUntil(
            fd, got, [&](const std::string& text) { return text.size() >= c.expected.size(); }));
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected);
        ::close(fd);
        // Stop must give exit status 0.
        EXPECT_EQ(adapter.Stop(), 0);
    }
}

TEST(AdapterProgramTest, StrictBaudReadsTheSpeedTheHostSetOnTheTerminal) {
    TempDir dir;
    // Only the format key is set, so the data mode listens at this baud and the factory flags
    // apply otherwise.
    WriteText(dir.File("implementation.psr"), "&0295 = 01d8 0000 0000\n");  // 115200
    const std::string trace = dir.File("trace.txt");
    AdapterProcess adapter({"--store-dir", dir.Path(), "--factory", KESTRUNE_SHIPPED_FACTORY,
                            "--strict-baud", "--trace", trace});
    const std::string pty = adapter.WaitReady();
    ASSERT_FALSE(pty.empty()) << adapter.Errors();

    // At 9600 the command is noise; at 115200 it switches, and the first
    // bytes the host then sees are the link's SYNC. The speed counts as it
    // was seen before the bytes came or as it is when the adapter reads, so
    // the host lets the noise be read before it changes the speed, as a
    // host lets its bytes leave first.
    const std::string noise =
        "rx data 9 bytes at 9600 bit/s: noise, the data mode listens at baud code 472";
    int fd = OpenRaw(pty);
    ASSERT_GE(fd, 0);
    // The command is sent first at 9600, then again at 115200, setting both the input and output
    // speeds before each write.
    for (const speed_t speed : {B9600, B115200}) {
        termios settings{};
        ASSERT_EQ(::tcgetattr(fd, &settings), 0);
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
        ASSERT_EQ(::write(fd, kPreOpenCommand.data(), kPreOpenCommand.size()), 9);
        if (speed == B9600) {
            // Waiting for the noise line makes the adapter read the first copy at 9600. Otherwise
            // both copies could be read after the change, and the second send would not be tested
            // alone.
            ASSERT_TRUE(WaitForText(trace, noise)) << ReadText(trace);
        }
    }
    std::string got;
    EXPECT_TRUE(ReadUntil(
        fd, got, [&](const std::string& text) { return text.size() >= kSyncFrame.size(); }));
    EXPECT_EQ(got.substr(0, kSyncFrame.size()), AsText(kSyncFrame));
    ::close(fd);
    EXPECT_EQ(adapter.Stop(), 0);
    const std::string log = ReadText(trace);
    // find equals rfind only if the line appears at most once. A second noise line would mean the
    // 115200 copy was also refused.
    EXPECT_EQ(log.find(noise), log.rfind(noise)) << log;
    EXPECT_NE(log.find("AT+BTI1: switching to link mode"), std::string::npos) << log;
}

void SetSpeed(int fd, speed_t speed) {
    termios settings{};
    // An ASSERT inside this void helper returns only from the helper, so the caller carries on
    // after a failure.
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
}

TEST(AdapterProgramTest, StrictBaudTakesTheCommandWrittenAtTheDataBaudAndReadAfterTheNextSpeed) {
    TempDir dir;
    WriteText(dir.File("implementation.psr"), "&0295 = 01d8 0000 0000\n");  // 115200
    const std::string trace = dir.File("trace.txt");
    AdapterProcess adapter({"--store-dir", dir.Path(), "--factory", KESTRUNE_SHIPPED_FACTORY,
                            "--strict-baud", "--trace", trace});
    const std::string pty = adapter.WaitReady();
    ASSERT_FALSE(pty.empty()) << adapter.Errors();

    // The adapter has seen the host at 115200 (it read a byte sent then);
    // the host sends the command and sets the link's 9600 before the
    // adapter gets to read it, as on a loaded machine.
    int fd = OpenRaw(pty);
    ASSERT_GE(fd, 0);
    SetSpeed(fd, B115200);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    // The adapter has now read a byte while the host sat at 115200, so that is the speed it saw
    // before.
    ASSERT_TRUE(WaitForText(trace, "rx data 1 bytes")) << ReadText(trace);
    // Pausing the process keeps the command unread while the host moves to 9600. On resume the
    // adapter sees 115200 before and 9600 now, and the stored speed matches the first.
    ASSERT_TRUE(adapter.Pause());
    ASSERT_EQ(::write(fd, kPreOpenCommand.data(), kPreOpenCommand.size()), 9);
    SetSpeed(fd, B9600);
    adapter.Resume();

    std::string got;
    EXPECT_TRUE(ReadUntil(fd, got, [&](const std::string& text) {
        return text.size() >= kSyncFrame.size();
    })) << ReadText(trace);
    EXPECT_EQ(got.substr(0, kSyncFrame.size()), AsText(kSyncFrame));
    ::close(fd);
    EXPECT_EQ(adapter.Stop(), 0);
}

// A host side of the link on the terminal, in real time.
class PtyHost {
public:
    // The link is stamped with the real clock, unlike the simulated one in the machine tests.
    explicit PtyHost(int fd) : fd_(fd), link_(NowMs()) {}

    bool Exchange(const std::function<bool()>& done) {
        // Loops until done holds or kPatienceMs of real time pass; false means timeout or a failed
        // write.
        const link::TimeMs end = NowMs() + kPatienceMs;
        while (!done()) {
            link::TimeMs now = NowMs();
            if (now >= end) return false;
            link_.Poll(now);
            const Bytes out = link_.TakeOutput();
            if (!out.empty() && ::write(fd_, out.data(), out.size()) < 0) return false;
            // Waits no longer than 20 ms so done is checked often, and wakes early for the link's
            // own timers.
            const link::TimeMs deadline = std::min(link_.NextDeadline(), now + 20);
            pollfd p{fd_, POLLIN, 0};
            // A deadline already past gives a zero timeout, so the loop keeps polling instead of
            // blocking.
            if (::poll(&p, 1, static_cast<int>(deadline > now ? deadline - now : 0)) > 0) {
                uint8_t buffer[1024];
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) link_.Receive(buffer, static_cast<size_t>(n), NowMs());
                // Deliveries are collected only after a read, since they can only come from
                // received bytes.
                for (const link::Delivered& d : link_.TakeDelivered()) delivered_.push_back(d);
            }
        }
        return true;
    }

    std::optional<link::Pdu> Ask(const link::Pdu& request) {
        delivered_.clear();
        // Waits for the link to be up before sending, so a request right after a restart is not
        // refused.
        if (!Exchange([&] { return link_.IsUp(); })) return std::nullopt;
        if (!link_.Send(link::kChannelChipCommand, link::EncodePdu(request), NowMs())) {
            return std::nullopt;
        }
        if (!Exchange([&] { return !delivered_.empty(); })) return std::nullopt;
        // The first delivery after clearing is taken as the answer; a PDU that doesn't parse gives
        // nullopt.
        return link::ParsePdu(delivered_.front().payload.data(), delivered_.front().payload.size());
    }

    // Gives direct access for sends without waiting for an answer, such as the reset, and for
    // PeerRestarts.
    link::Link& Link() { return link_; }

private:
    int fd_;
    link::Link link_;
    std::vector<link::Delivered> delivered_;
};

TEST(AdapterProgramTest, AWriteIsOnDiskWhenItsAnswerArrivesAndSurvivesAColdReset) {
    TempDir dir;
    const std::string trace = dir.File("trace.txt");
    AdapterProcess adapter({"--store-dir", dir.File("stores"), "--factory",
                            KESTRUNE_SHIPPED_FACTORY, "--mode", "link", "--trace", trace});
    const std::string pty = adapter.WaitReady();
    ASSERT_FALSE(pty.empty()) << adapter.Errors();
    const int fd = OpenRaw(pty);
    ASSERT_GE(fd, 0);
    PtyHost host(fd);

    const uint16_t pin[] = {'9', '8', '7', '6'};
    std::optional<link::Pdu> answer = host.Ask(link::MakePsWriteRequest(1, 0x0294, 1, pin, 4));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, link::kStatusOk);
    KeyMap implementation;
    std::string error;
    // The file is read as soon as the OK arrives, with no wait, so the write must already be on
    // disk when it is answered.
    ASSERT_EQ(StoreFile::Load(dir.File("stores/implementation.psr"), implementation, error),
              StoreFile::LoadResult::Loaded)
        << error;
    EXPECT_EQ(implementation.at(0x0294), (Value{'9', '8', '7', '6'}));

    // The chip reboots and comes back; the value is still there, the
    // factory PIN below it untouched.
    ASSERT_TRUE(host.Link().Send(link::kChannelChipCommand,
                                 link::EncodePdu(link::MakeColdResetRequest(2)), NowMs()));
    // A reset request gets no PDU answer here. The host waits for the peer restart instead.
    ASSERT_TRUE(host.Exchange([&] { return host.Link().PeerRestarts() == 1; }));
    // A read of store 7 gives the written PIN, while a read of store 2 gives the shipped factory
    // PIN. The write and the reset left the factory value alone.
    answer = host.Ask(link::MakePsReadRequest(3, 0x0294, 16, 7));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload, (std::vector<uint16_t>{0x0294, 4, 7, '9', '8', '7', '6'}));
    answer = host.Ask(link::MakePsReadRequest(4, 0x0294, 16, 2));
    ASSERT_TRUE(answer);
    const std::string factoryPin = KESTRUNE_FACTORY_PIN;
    std::vector<uint16_t> factoryAnswer{0x0294, 4, 2};
    factoryAnswer.insert(factoryAnswer.end(), factoryPin.begin(), factoryPin.end());
    EXPECT_EQ(answer->payload, factoryAnswer);
    ::close(fd);
    EXPECT_EQ(adapter.Stop(), 0);

    // The trace tells the story without giving the PIN away.
    const std::string log = ReadText(trace);
    EXPECT_NE(log.find("cmd #1 PS write key 0x0294 length 4 stores 0x0001 [4 words hidden] -> OK"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("cold reset: rebooting"), std::string::npos);
    EXPECT_NE(log.find("tx ch1 ack 0 SYNC"), std::string::npos);
    // '9' is the word 0x0039, so its absence shows the written PIN's words never appear in hex in
    // the trace.
    EXPECT_EQ(log.find("0039"), std::string::npos);
}

TEST(AdapterProgramTest, KeepsAStableLinkAndRemovesItWhenStopped) {
    TempDir dir;
    const std::string linkPath = dir.File("com1");
    // A stale symbolic link at the path must be replaced by the adapter, not refused.
    ASSERT_EQ(::symlink("/dev/null", linkPath.c_str()), 0);  // left over from an earlier run
    {
        AdapterProcess adapter({"--store-dir", dir.File("stores"), "--factory",
                                KESTRUNE_SHIPPED_FACTORY, "--link", linkPath});
        const std::string pty = adapter.WaitReady();
        ASSERT_FALSE(pty.empty()) << adapter.Errors();
        EXPECT_EQ(adapter.Output(),
                  "kestrune-adapter: ready on " + pty + " (link: " + linkPath + ")\n");
        char target[256] = {};
        // The buffer is zeroed and one byte short of full, so the target always ends in a
        // terminator.
        ASSERT_GT(::readlink(linkPath.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), pty);
        EXPECT_EQ(adapter.Stop(), 0);
        struct stat info {};
        // lstat fails after Stop because the adapter removed its link on exit.
        EXPECT_NE(::lstat(linkPath.c_str(), &info), 0);
    }
    // A regular file at the path is not the adapter's to replace.
    WriteText(linkPath, "precious");
    AdapterProcess adapter({"--store-dir", dir.File("stores"), "--factory",
                            KESTRUNE_SHIPPED_FACTORY, "--link", linkPath});
    // A regular file at the path makes the program exit with status 1 and leaves the file's
    // contents as they were.
    EXPECT_EQ(adapter.Wait(), 1);
    EXPECT_EQ(adapter.Errors(), "kestrune-adapter: refusing to replace " + linkPath +
                                    ": it exists and is not a symbolic link\n");
    EXPECT_EQ(ReadText(linkPath), "precious");
}

TEST(AdapterProgramTest, RefusesMalformedStoresAndBadArgumentsClearly) {
    TempDir dir;
    const std::string bad = "// mine\n&0299 = 083e\n&0291 = five\n";
    WriteText(dir.File("implementation.psr"), bad);
    {
        AdapterProcess adapter({"--store-dir", dir.Path(), "--factory", KESTRUNE_SHIPPED_FACTORY});
        EXPECT_EQ(adapter.Wait(), 1);
        // Malformed store content is reported with the file and line number (3 here), and the file
        // is left untouched.
        EXPECT_EQ(adapter.Errors(), "kestrune-adapter: " + dir.File("implementation.psr") +
                                        ":3: word 'five' of key &0291 is not 1 to 4 "
                                        "hexadecimal digits\n");
        EXPECT_EQ(ReadText(dir.File("implementation.psr")), bad);
    }
    {
        AdapterProcess adapter({"--store-dir", dir.File("other"), "--factory", dir.File("none")});
        EXPECT_EQ(adapter.Wait(), 1);
        EXPECT_NE(adapter.Errors().find("no factory store"), std::string::npos);
    }
    {
        AdapterProcess adapter({"--store-dir", dir.Path(), "--drop", "2"});
        // A bad argument gives status 2 and a hint line, while a bad store gives status 1.
        EXPECT_EQ(adapter.Wait(), 2);
        EXPECT_EQ(adapter.Errors(),
                  "kestrune-adapter: --drop needs a number from 0 to 1, not '2'\n"
                  "Try 'kestrune-adapter --help'.\n");
    }
    {
        AdapterProcess adapter({"--help"});
        EXPECT_EQ(adapter.Wait(), 0);
        // --help exits 0 and writes nothing to standard error.
        EXPECT_TRUE(adapter.Errors().empty());
    }
}

// The trace's stamp, in milliseconds, of the first line holding text.
long StampOf(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return -1;
    // Takes the text from the start of the matched line up to the match. For example, "12.3456
    // air: x" gives 12.3456 seconds, which rounds to 12346 ms. It gives -1 when the text is
    // absent.
    const size_t line = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    return std::lround(std::stod(log.substr(line, at - line)) * 1000);
}

// A slave and a master calling it over the air, both in data mode; the
// slave with the faults of the case.
class AirPair {
public:
    explicit AirPair(const std::vector<std::string>& slaveFaults) {
        // The master's 0x0297 holds the same four words as the slave's 0x0001. Each file is
        // written under the adapter's name and then moved into its store directory by Start.
        WriteText(dir_.File("slave.psr"), "&0001 = 0034 5678 0012 0001\n");
        WriteText(dir_.File("master.psr"),
                  "&0001 = 0000 0001 0099 0003\n&0291 = 0004\n&0299 = 493d\n"
                  "&0297 = 0034 5678 0012 0001\n");
        // The slave starts first, so fds_[0] is the slave's terminal and fds_[1] is the master's.
        slave_ = Start("slave", slaveFaults);
        master_ = Start("master", {});
    }
    ~AirPair() {
        // The descriptors close in the body. The members are destroyed afterwards in reverse
        // order: master, then slave, and the temporary directory last.
        for (int fd : fds_) ::close(fd);
    }
    std::string SlaveTrace() const { return dir_.File("slave.trace"); }
    std::string MasterTrace() const { return dir_.File("master.trace"); }
    int SlaveFd() const { return fds_[0]; }
    int MasterFd() const { return fds_[1]; }

private:
    std::unique_ptr<AdapterProcess> Start(const std::string& name,
                                          const std::vector<std::string>& faults) {
        const std::string stores = dir_.File(name);
        ::mkdir(stores.c_str(), 0700);
        ::rename(dir_.File(name + ".psr").c_str(), (stores + "/implementation.psr").c_str());
        // Both adapters share one air path and run unpaced. Each has its own store directory and
        // trace, and the slave adds its fault options at the end.
        std::vector<std::string> args{
            "--store-dir", stores,           "--factory", KESTRUNE_SHIPPED_FACTORY,  "--no-pace",
            "--air",       dir_.File("air"), "--trace",   dir_.File(name + ".trace")};
        args.insert(args.end(), faults.begin(), faults.end());
        auto process = std::make_unique<AdapterProcess>(args);
        fds_.push_back(OpenRaw(process->WaitReady()));
        return process;
    }

    TempDir dir_;
    std::vector<int> fds_;
    std::unique_ptr<AdapterProcess> slave_;
    std::unique_ptr<AdapterProcess> master_;
};

TEST(AdapterProgramTest, TheAirCarriesDataOrFailsAsTheSlavesRadioFaultSays) {
    const std::string block = "level 42 ok; pressure 1.013 bar; valve open\r\n";
    {
        AirPair air({"--air-dead"});
        // With the slave's radio dead, the master finds no such adapter, and the slave logs that
        // its radio is dead.
        ASSERT_TRUE(WaitForText(air.MasterTrace(), "no such adapter on the air"));
        EXPECT_NE(ReadText(air.SlaveTrace()).find("air: the radio is dead"), std::string::npos);
    }
    {
        AirPair air({"--air-page", "1500"});
        ASSERT_TRUE(WaitForText(air.SlaveTrace(), "air: connected to 0003:99:000001 (master)"));
        const std::string log = ReadText(air.SlaveTrace());
        const long paged = StampOf(log, "air: paged by 0003:99:000001, answering in 1500 ms");
        ASSERT_GE(paged, 0) << log;
        // The stamp of the connection must come at least the configured 1500 ms after the page.
        EXPECT_GE(StampOf(log, "air: connected to") - paged, 1500) << log;
    }
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "clean");
        AirPair air(damaged ? std::vector<std::string>{"--air-damage", "0.3", "--seed", "5"}
                            : std::vector<std::string>{});
        ASSERT_TRUE(WaitForText(air.MasterTrace(), "air: connected to 0001:12:345678 (slave)"));
        ASSERT_EQ(::write(air.MasterFd(), block.data(), block.size()),
                  static_cast<ssize_t>(block.size()));
        std::string got;
        ASSERT_TRUE(ReadUntil(air.SlaveFd(), got, [&](const std::string& text) {
            return text.size() >= block.size();
        })) << got;
        // Damage may change bytes but never drops or adds them, so the length matches exactly.
        ASSERT_EQ(got.size(), block.size());
        if (!damaged) {
            EXPECT_EQ(got, block);
            continue;
        }
        EXPECT_NE(got, block);
        for (size_t i = 0; i < block.size(); ++i) {
            // Each damaged byte differs from the original in at most one bit, while the whole
            // block must differ somewhere.
            EXPECT_LE(__builtin_popcount(static_cast<uint8_t>(got[i] ^ block[i])), 1) << i;
        }
    }
}

TEST(AdapterProgramTest, TheShippedFactoryStoreHoldsTheDeliveryState) {
    KeyMap factory;
    std::string error;
    ASSERT_EQ(StoreFile::Load(KESTRUNE_SHIPPED_FACTORY, factory, error),
              StoreFile::LoadResult::Loaded)
        << error;
    const std::string name = "Wireless 2.4G RS-232";
    const std::string pin = KESTRUNE_FACTORY_PIN;
    // The name and the PIN are stored one character per word, as the Value built from each
    // string's characters shows.
    const KeyMap expected{
        {0x0001, {0x0012, 0xA1B2, 0x005B, 0x0002}},
        {0x01C2, {0x0880}},
        {0x0229, {0x0000}},
        {0x0290, {0x0000}},
        {0x0291, {0x0005}},
        {0x0293, Value(name.begin(), name.end())},
        {0x0294, Value(pin.begin(), pin.end())},
        {0x0295, {0x0027, 0x0000, 0x0000}},
        {0x0297, {0, 0, 0, 0}},
        {0x0299, {0x483E}},
        {0x02B2, {0x2E31, 0x3730}},
    };
    EXPECT_EQ(factory, expected);
}

}  // namespace
}  // namespace adapter

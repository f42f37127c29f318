#include "connection/AdapterConnection.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/Frame.h"
#include "link/Link.h"
#include "tests/host/common/QuietOutput.h"

namespace {

using testfiles::QuietOutput;

// Reads the host's bytes until done says so, or 3 s pass with no more
// (a guard against a hang, not a measure).
void ReadHost(int master, std::vector<uint8_t>& bytes,
              const std::function<bool(const std::vector<uint8_t>&)>& done) {
    while (!done(bytes)) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, 3000) <= 0) return;
        uint8_t buffer[256];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

bool HasSyncResp(const std::vector<uint8_t>& bytes) {
    link::FrameDecoder decoder;
    std::vector<link::Packet> packets;
    decoder.Feed(bytes.data(), bytes.size(), packets);
    return std::any_of(packets.begin(), packets.end(), [](const link::Packet& p) {
        return p.channel == link::kChannelLinkEstablishment && p.payload.size() == 4 &&
               std::memcmp(p.payload.data(), link::kSyncRespMessage, 4) == 0;
    });
}

TEST(PreOpenLink, TheChipsFirstSyncAfterTheSwitchIsAnswered) {
    // The chip announces its link the moment it has the carriage return,
    // and once only until its 250 ms timer: that SYNC must reach the link.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // The slave kept open here too: the line does not hang up between the
    // host's opens.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    bool opened = true;
    std::thread host([&] {
        connection::AdapterConnection connection;
        connection::LinkOptions options;
        options.timeoutMs = 2000;
        QuietOutput output;
        std::string error;
        opened = connection.Open(name, options, output, error);
    });

    std::vector<uint8_t> seen;
    const std::string command("AT+BTI1\r", 9);
    ReadHost(master, seen, [&](const std::vector<uint8_t>& bytes) {
        return std::search(bytes.begin(), bytes.end(), command.begin(), command.end()) !=
               bytes.end();
    });
    link::Packet sync;
    sync.channel = link::kChannelLinkEstablishment;
    sync.payload.assign(link::kSyncMessage, link::kSyncMessage + 4);
    const std::vector<uint8_t> frame = link::EncodeFrame(sync);
    ASSERT_EQ(write(master, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    std::vector<uint8_t> link;
    ReadHost(master, link, HasSyncResp);
    EXPECT_TRUE(HasSyncResp(link)) << "the SYNC sent right after the switch was lost";

    // The line goes: the host gives up at once.
    close(master);
    host.join();
    close(slave);
    EXPECT_FALSE(opened);
}

TEST(PreOpenLink, WithoutASwitchOnlyASilentChipGetsTheConfigurationModeHint) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    struct Case {
        std::string port;
        bool hinted;
    };
    const Case cases[] = {{name, true}, {"/nonexistent/ttyKESTRUNE", false}};
    for (const Case& c : cases) {
        connection::AdapterConnection connection;
        connection::LinkOptions options;
        options.noSwitch = true;
        options.timeoutMs = 300;
        QuietOutput output;
        std::string error;
        EXPECT_FALSE(connection.Open(c.port, options, output, error)) << c.port;
        EXPECT_EQ(error.find("configuration mode?") != std::string::npos, c.hinted)
            << c.port << ": " << error;
    }
    close(master);
    close(slave);
}

}  // namespace

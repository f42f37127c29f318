/*
 * Runs the adapter machine against a real link host in simulated milliseconds. Each Step polls the
 * machine, hands all its output to the host, collects what the host delivers, then feeds the
 * host's output back to the machine and advances the shared clock by one. Tests seed the stores,
 * call Start to build a machine in data or link mode, bring the link up with RunUntil, then Ask
 * requests and check the parsed answers. They also cover resets, baud rules, air traffic and
 * survival under random input. Start must run before anything touches machine, and it must run
 * again whenever a case replaces the stores.
 */
#include "adapter/AdapterMachine.h"

#include <gtest/gtest.h>

#include <random>

#include "FakeSink.h"
#include "adapter/Pacer.h"
#include "config/KeyMap.h"
#include "link/Pdu.h"

namespace adapter {
namespace {

using Bytes = std::vector<uint8_t>;

// The exact bytes the machine sends as a link SYNC; output is compared against it byte for byte,
// and the soak test sees it again as the first thing after a reboot.
const Bytes kSyncFrame{0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDA, 0xDC, 0xED, 0xED, 0xA9, 0x7A, 0xC0};
// The nine-byte switch command, trailing zero included; tests send it whole, and one test splits
// it across a speed change.
const Bytes kPreOpenCommand{'A', 'T', '+', 'B', 'T', 'I', '1', '\r', 0x00};

// The adapter machine and a host side of the link, joined by a virtual
// wire in simulated time.
class MachineTest : public testing::Test {
protected:
    // The caller's startMode is always overwritten by mode. emplace rebuilds the machine at the
    // current time, so each table case gets a fresh machine over the stores it just set.
    void Start(Mode mode, MachineOptions options = {}) {
        options.startMode = mode;
        machine.emplace(stores, sink, options, trace, now);
    }

    // Everything the machine has to send, in one format.
    Bytes Output(uint32_t* bitsPerByte = nullptr) {
        // TakeOutput also reports the bits per byte of what it returns, which tells data-mode
        // output from link-mode output. Callers that don't check it pass null.
        uint32_t bits = 0;
        Bytes bytes = machine->TakeOutput(bits);
        if (bitsPerByte != nullptr) *bitsPerByte = bits;
        return bytes;
    }

    void ToMachine(const Bytes& bytes) { machine->Receive(bytes.data(), bytes.size(), now); }

    // One millisecond of both sides talking.
    void Step() {
        // The machine polls first, so timers due this millisecond fire before its output is
        // drained.
        machine->Poll(now);
        // One take may not hold everything, so output is drained until it is empty. Every byte is
        // kept in fromChip for the frame checks and is also fed to the host.
        for (Bytes out = Output(); !out.empty(); out = Output()) {
            fromChip.insert(fromChip.end(), out.begin(), out.end());
            host.Receive(out.data(), out.size(), now);
        }
        // Packets are collected before the host polls, so an answer decoded in this step is
        // visible to RunUntil's condition straight after Step.
        for (const link::Delivered& packet : host.TakeDelivered()) delivered.push_back(packet);
        host.Poll(now);
        const Bytes in = host.TakeOutput();
        // The host's bytes reach the machine in the same millisecond; the machine only acts on
        // them at the next Poll.
        if (!in.empty()) ToMachine(in);
        // The clock advances only after both sides have run, so one Step is exactly one
        // millisecond of simulated time.
        ++now;
    }

    template <typename Done>
    bool RunUntil(Done done, link::TimeMs limit = 5000) {
        // done is checked only after a step, so even a condition that already holds costs one
        // millisecond. On timeout it returns false with now at the end of the window, so later
        // steps start from there.
        for (const link::TimeMs end = now + limit; now < end;) {
            Step();
            if (done()) return true;
        }
        return false;
    }

    bool BringLinkUp() {
        // The link counts as up only when both ends agree: the host reports it up and the machine
        // has reached Garrulous.
        return RunUntil(
            [&] { return host.IsUp() && machine->LinkState() == link::LinkState::Garrulous; });
    }

    // Sends a request and waits for the answer's PDU.
    std::optional<link::Pdu> Ask(const link::Pdu& request,
                                 uint8_t channel = link::kChannelChipCommand) {
        Bytes payload = link::EncodePdu(request);
        // Host-controller requests travel wrapped as commands, and their answers come back wrapped
        // as events.
        if (channel == link::kChannelHostController) {
            payload = link::WrapHostControllerCommand(payload);
        }
        // Clearing first makes the first delivery after this send the answer. A Send refused by
        // the host gives nullopt without stepping.
        delivered.clear();
        if (!host.Send(channel, payload, now)) return std::nullopt;
        if (!RunUntil([&] { return !delivered.empty(); })) return std::nullopt;
        Bytes answer = delivered.front().payload;
        EXPECT_EQ(delivered.front().channel, channel);
        if (channel == link::kChannelHostController) {
            auto event = link::UnwrapHostControllerEvent(answer.data(), answer.size());
            // An answer on the host-controller channel that doesn't unwrap as an event counts as
            // no answer, just like a timeout or a PDU that fails to parse.
            if (!event) return std::nullopt;
            answer = *event;
        }
        return link::ParsePdu(answer.data(), answer.size());
    }

    // The shared simulated clock. Every Receive, Poll and Send is stamped with it, and the host
    // link is built from its start value.
    link::TimeMs now = 1000;
    // The machine is built over these stores, and tests read them back to see its writes and its
    // RAM clearing.
    PsStores stores;
    FakeSink sink;
    Trace trace{nullptr};
    std::optional<AdapterMachine> machine;
    // Declared after now so that it is constructed from now's initial value. Moving it above now
    // would read the clock before it is set.
    link::Link host{now};
    // Everything the machine has sent since the last clear. Tests clear it to look at a window,
    // such as the quiet of a reboot.
    Bytes fromChip;
    std::vector<link::Delivered> delivered;
};

// The factory flags 0x483E have bit 14 set, so AT responses stay off. An implementation value
// overrides it: 0x083E has bit 14 clear and gives OK, while 0x4000 keeps it off.
TEST_F(MachineTest, DataModeAnswersOkOnlyWhenAtResponsesAreOnThenSendsSync) {
    const struct {
        const char* what;
        std::optional<uint16_t> implementationFlags;
        bool ok;
    } cases[] = {
        {"factory flags, responses off", std::nullopt, false},
        {"bit 14 cleared", 0x083E, true},
        {"bit 14 set", 0x4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty stores, so one case's implementation key cannot leak into
        // the next.
        stores = PsStores();
        stores.Replace(Store::Factory, {{kKeyDeviceFlags, {0x483E}}});
        if (c.implementationFlags) {
            stores.Replace(Store::Implementation, {{kKeyDeviceFlags, {*c.implementationFlags}}});
        }
        Start(Mode::Data);
        // Ordinary data, including a zero and a 0xC0, must give no output and arm no timer while
        // in data mode.
        ToMachine({'d', 'a', 't', 'a', '\r', '\n', 0xC0, 0x00});
        machine->Poll(now);
        EXPECT_TRUE(Output().empty());
        EXPECT_EQ(machine->NextDeadline(), link::kNever);

        // The mode flips as soon as the command is received, before any Poll. The OK, when
        // enabled, is already queued at data-mode bits per byte.
        ToMachine(kPreOpenCommand);
        EXPECT_EQ(machine->CurrentMode(), Mode::Link);
        uint32_t bits = 0;
        if (c.ok) {
            EXPECT_EQ(Output(&bits), (Bytes{'O', 'K', '\r', '\n'}));
            EXPECT_EQ(bits, kDataModeBitsPerByte);
        }
        machine->Poll(now);
        // The SYNC comes only on the next Poll and at link-mode bits per byte. Its resend timer is
        // then armed one interval ahead.
        EXPECT_EQ(Output(&bits), kSyncFrame);
        EXPECT_EQ(bits, kLinkModeBitsPerByte);
        EXPECT_EQ(machine->NextDeadline(), now + link::kResendIntervalMs);
    }
}

TEST(BaudCodeTest, TheListsSpeedsGiveTheFormsBaudCodes) {
    const uint32_t speeds[] = {1200,  2400,   4800,   9600,   19200, 38400,
                               57600, 115200, 230400, 460800, 921600};
    // Row by row, the code for speeds[row] must equal BAUD_CODE_TABLE[row]; an unknown speed such
    // as 0 gives code 0.
    for (size_t row = 0; row < sizeof speeds / sizeof speeds[0]; ++row) {
        EXPECT_EQ(BaudCodeOfSpeed(speeds[row]), BAUD_CODE_TABLE[row]) << speeds[row];
    }
    EXPECT_EQ(BaudCodeOfSpeed(0), 0);
}

// In strict mode the command switches when either the host speed seen before the bytes or the
// current one equals the stored data baud. An absent key falls back to 9600, and a speed of 0
// never matches. Once the machine switches, it stops watching the host speed.
TEST_F(MachineTest, StrictBaudTakesTheSwitchCommandOnlyAtTheStoredDataBaud) {
    const struct {
        const char* what;
        bool strict;
        std::optional<uint16_t> baudCode;  // word 0 of 0x0295; none: key absent
        uint32_t speedBefore;              // the host's, seen before the bytes came
        uint32_t speedNow;
        bool switches;
    } cases[] = {
        {"strict, host at the stored 115200", true, 472, 115200, 115200, true},
        {"strict, host at 9600, stores say 115200", true, 472, 9600, 9600, false},
        {"strict, host at 115200, stores say 9600", true, 39, 115200, 115200, false},
        {"strict, no format key: the factory 9600", true, std::nullopt, 9600, 9600, true},
        {"strict, speed unknown", true, 39, 0, 0, false},
        {"strict, written at 115200, the host at 9600 since", true, 472, 115200, 9600, true},
        {"strict, the host at 115200 only now", true, 472, 9600, 115200, true},
        {"strict, neither speed the stored one", true, 472, 57600, 9600, false},
        {"not strict, any speed", false, 472, 9600, 9600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stores = PsStores();
        if (c.baudCode) stores.Replace(Store::Factory, {{kKeyUartFormat, {*c.baudCode, 0, 0}}});
        MachineOptions options;
        options.strictBaud = c.strict;
        Start(Mode::Data, options);
        EXPECT_EQ(machine->WatchesHostLineSpeed(), c.strict);
        machine->SetHostLineSpeeds(c.speedBefore, c.speedNow);
        ToMachine(kPreOpenCommand);
        EXPECT_EQ(machine->CurrentMode(), c.switches ? Mode::Link : Mode::Data);
        EXPECT_EQ(machine->WatchesHostLineSpeed(), c.strict && !c.switches);
        machine->Poll(now);
        // Only a switched machine has anything (the SYNC) to send after Poll.
        EXPECT_EQ(Output().empty(), !c.switches);
    }

    // Half a command at the wrong speed is no start of one at the right one.
    stores = PsStores();
    stores.Replace(Store::Factory, {{kKeyUartFormat, {472, 0, 0}}});
    MachineOptions options;
    options.strictBaud = true;
    Start(Mode::Data, options);
    machine->SetHostLineSpeeds(9600, 9600);
    // These four bytes come at 9600, not the stored speed, so they are not kept as a partial
    // command. The tail at 115200 alone doesn't complete one, while a whole command afterwards
    // does.
    ToMachine({'A', 'T', '+', 'B'});
    machine->SetHostLineSpeeds(115200, 115200);
    ToMachine({'T', 'I', '1', '\r', 0x00});
    EXPECT_EQ(machine->CurrentMode(), Mode::Data);
    ToMachine(kPreOpenCommand);
    EXPECT_EQ(machine->CurrentMode(), Mode::Link);
}

// A unit whose RS-232 side cannot keep its data baud: what its host sends
// never crosses the air, while the air still reaches the host and the
// switch command is still heard, so the unit can be served again.
TEST_F(MachineTest, ADataBaudAboveTheLimitKeepsTheHostsBytesOffTheAir) {
    // With a data baud above the RS-232 limit, bytes from the host are withheld from the air. Air
    // bytes still reach the host, and the switch command still works.
    const struct {
        const char* what;
        uint16_t baudCode;  // word 0 of 0x0295
        uint32_t limit;     // 0: none
        bool crosses;
    } cases[] = {
        {"115200 above a 57600 limit", 472, 57600, false},
        {"57600 at the limit", 236, 57600, true},
        {"9600 below it", 39, 57600, true},
        {"115200 with no limit", 472, 0, true},
    };
    const Bytes data{0x55, 0x00, 0xFF, 'A'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stores = PsStores();
        stores.Replace(Store::Factory, {{kKeyUartFormat, {c.baudCode, 0, 0}}});
        MachineOptions options;
        options.air = true;
        // 0 disables the limit. The baud code in the case must exceed the limit for the host's
        // bytes to be held back, and a code exactly at the limit still crosses.
        options.dataBaudLimit = c.limit;
        Start(Mode::Data, options);
        ToMachine(data);
        EXPECT_EQ(machine->TakeAirBytes(), c.crosses ? data : Bytes{});

        machine->ReceiveAir(data.data(), data.size(), now);
        uint32_t bitsPerByte = 0;
        uint32_t bitsPerSecond = 0;
        // The air's bytes come out on the host side unchanged, even when the host's own bytes are
        // blocked from the air.
        EXPECT_EQ(machine->TakeOutput(bitsPerByte, bitsPerSecond), data) << "the air still leaves";

        ToMachine(kPreOpenCommand);
        EXPECT_EQ(machine->CurrentMode(), Mode::Link);
    }
}

TEST_F(MachineTest, ServesChipCommandsOnBothChannelsOverTheLink) {
    stores.Replace(Store::Factory, {{0x0001, {0x0012, 0xA1B2, 0x005B, 0x0002}}});
    Start(Mode::Link);
    ASSERT_TRUE(BringLinkUp());

    const uint16_t value[] = {0x0027, 0x0001, 0x0000};
    // A write to store 1 is answered only after a single save, whose snapshot already holds the
    // new value.
    std::optional<link::Pdu> answer = Ask(link::MakePsWriteRequest(1, 0x0295, 1, value, 3));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, link::kStatusOk);
    ASSERT_EQ(sink.saves.size(), 1u);
    EXPECT_EQ(sink.saves[0].contents.at(0x0295), (Value{0x0027, 0x0001, 0x0000}));

    // The same kind of request works on the host-controller channel. This read of the factory
    // value answers with the key, its length and the requested store, followed by the four words.
    answer = Ask(link::MakePsReadRequest(2, 0x0001, 4, 0x0000), link::kChannelHostController);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->seqno, 2);
    EXPECT_EQ(answer->payload,
              (std::vector<uint16_t>{0x0001, 4, 0, 0x0012, 0xA1B2, 0x005B, 0x0002}));
}

TEST_F(MachineTest, ColdResetAcknowledgesThenGoesSilentClearsRamAndSyncsAgain) {
    stores.Replace(Store::Ram, {{0x0299, {0x0001}}});
    Start(Mode::Link);
    ASSERT_TRUE(BringLinkUp());
    const Bytes reset = link::EncodePdu(link::MakeColdResetRequest(3));
    ASSERT_TRUE(host.Send(link::kChannelChipCommand, reset, now));
    // The Step that first showed Rebooting had already advanced now, so the reboot began one
    // millisecond earlier.
    ASSERT_TRUE(RunUntil([&] { return machine->Rebooting(); }));
    const link::TimeMs rebootStart = now - 1;
    // RAM is empty as soon as the reboot starts, not only once it ends.
    EXPECT_TRUE(stores.Contents(Store::Ram).empty());
    // The acknowledgement went out before the chip went quiet.
    Step();
    // The acknowledgement was sent before the machine went silent, so the host has nothing left
    // unacknowledged.
    EXPECT_EQ(host.Unacknowledged(), 0u);
    EXPECT_EQ(machine->NextDeadline(), rebootStart + kRebootMs);

    fromChip.clear();
    while (now < rebootStart + kRebootMs) {
        // SYNC sent to the machine while it boots gets no answer; fromChip must stay empty for the
        // whole reboot.
        ToMachine(kSyncFrame);  // not heard while booting
        Step();
    }
    EXPECT_TRUE(fromChip.empty());
    EXPECT_TRUE(machine->Rebooting());
    // The Step at the deadline ends the reboot, and the first output after it is the SYNC.
    Step();
    EXPECT_FALSE(machine->Rebooting());
    ASSERT_GE(fromChip.size(), kSyncFrame.size());
    EXPECT_EQ(Bytes(fromChip.begin(), fromChip.begin() + kSyncFrame.size()), kSyncFrame);
    EXPECT_EQ(machine->CurrentMode(), Mode::Link);

    // The host sees the restart and the session carries on.
    ASSERT_TRUE(BringLinkUp());
    // The host notices the peer restart once, and the RAM key cleared by the reset now answers
    // with no value.
    EXPECT_EQ(host.PeerRestarts(), 1u);
    const std::optional<link::Pdu> answer = Ask(link::MakePsSizeRequest(4, 0x0299, 0));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, link::kStatusNoValue);
}

TEST_F(MachineTest, WarmResetKeepsRamAheadOfThePersistentStoreAndComesBackInDataMode) {
    // Here the implementation store sets the format; the end of the test links it with a 115200
    // data rate.
    stores.Replace(Store::Implementation, {{kKeyUartFormat, {0x01D8, 0, 0}}});
    Start(Mode::Link);
    ASSERT_TRUE(BringLinkUp());
    const uint16_t ramFormat[] = {0x0027, 0, 0};
    std::optional<link::Pdu> answer =
        Ask(link::MakePsWriteRequest(2, kKeyUartFormat, link::kStoreRam, ramFormat, 3));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, link::kStatusOk);
    // The RAM write is answered OK but never reaches the sink.
    EXPECT_TRUE(sink.saves.empty()) << "RAM is never saved";

    const Bytes reset = link::EncodePdu(link::MakeWarmResetRequest(3));
    ASSERT_TRUE(host.Send(link::kChannelChipCommand, reset, now));
    ASSERT_TRUE(RunUntil([&] { return machine->Rebooting(); }));
    Step();
    EXPECT_EQ(host.Unacknowledged(), 0u) << "acknowledged before the reboot";
    ASSERT_TRUE(RunUntil([&] { return !machine->Rebooting(); }));
    // Two boots: the first start plus the warm reset. The warm reset comes back in data mode
    // rather than link mode.
    EXPECT_EQ(machine->Boots(), 2u);
    EXPECT_EQ(machine->CurrentMode(), Mode::Data);
    fromChip.clear();
    // 600 ms with no output shows that no SYNC resends run in data mode.
    for (int i = 0; i < 600; ++i) Step();
    EXPECT_TRUE(fromChip.empty()) << "no SYNC: the UART is the data pipe again";
    // The RAM value is the one in force: the data mode runs at 9600, not 115200.
    EXPECT_EQ(machine->DataBitRate(), 9600u);

    // The pre-open command brings the link back; a cold reset then drops RAM.
    ToMachine(kPreOpenCommand);
    ASSERT_TRUE(BringLinkUp());
    answer = Ask(link::MakePsReadRequest(4, kKeyUartFormat, 3, link::kStoreAll));
    ASSERT_TRUE(answer);
    // After the warm reset the RAM value still wins over the implementation value when all stores
    // are searched.
    EXPECT_EQ(answer->payload, (std::vector<uint16_t>{kKeyUartFormat, 3, 0, 0x0027, 0, 0}));
    const Bytes cold = link::EncodePdu(link::MakeColdResetRequest(5));
    ASSERT_TRUE(host.Send(link::kChannelChipCommand, cold, now));
    ASSERT_TRUE(RunUntil([&] { return machine->Rebooting(); }));
    ASSERT_TRUE(RunUntil([&] { return !machine->Rebooting(); }));
    EXPECT_EQ(machine->CurrentMode(), Mode::Link);
    // The cold reset drops RAM, so the data rate falls back to the implementation value's 115200
    // and the machine comes back in link mode.
    EXPECT_TRUE(stores.Contents(Store::Ram).empty());
    EXPECT_EQ(machine->DataBitRate(), 115200u);
}

TEST_F(MachineTest, InjectedFaultsNeverCorruptAnAnswer) {
    stores.Replace(Store::Factory, {{0x0293, Value(20, 'W')}});
    MachineOptions options;
    // Faults are injected at rate 0.1 in each of the three kinds, with a fixed seed so failures
    // repeat.
    options.faults = FaultRates{0.1, 0.1, 0.1};
    options.seed = 5;
    Start(Mode::Link, options);
    ASSERT_TRUE(BringLinkUp());
    for (uint16_t seqno = 1; seqno <= 30; ++seqno) {
        const std::optional<link::Pdu> answer = Ask(link::MakePsReadRequest(seqno, 0x0293, 40, 7));
        // A fault can take the link down; it is brought back up before the next request.
        if (!host.IsUp()) {
            ASSERT_TRUE(BringLinkUp());
        }
        // Lost answers are tolerated, but every answer that does arrive must carry its own seqno
        // and the exact 20-word value.
        if (!answer) continue;
        EXPECT_EQ(answer->seqno, seqno);
        EXPECT_EQ(answer->payload, (std::vector<uint16_t>{0x0293, 20,  7,   'W', 'W', 'W', 'W', 'W',
                                                          'W',    'W', 'W', 'W', 'W', 'W', 'W', 'W',
                                                          'W',    'W', 'W', 'W', 'W', 'W', 'W'}));
    }
}

// A request PDU with random fields, sometimes well-formed.
Bytes RandomPdu(std::mt19937& random) {
    // The varids include 0x1234, which none of the named constants give, so unknown requests are
    // sent too.
    static const uint16_t kVarids[] = {link::kVarPs, link::kVarPsSize, link::kVarPsClrStores,
                                       link::kVarColdReset, 0x1234};
    link::Pdu pdu;
    pdu.type = static_cast<uint16_t>(random() % 4);
    pdu.seqno = static_cast<uint16_t>(random());
    pdu.varid = kVarids[random() % 5];
    const size_t words = random() % 12;
    for (size_t i = 0; i < words; ++i) {
        // Two thirds of the words are 0 to 15, small enough that some land as plausible lengths
        // and store numbers. The rest are fully random.
        pdu.payload.push_back(static_cast<uint16_t>(random() % 3 == 0 ? random() : random() % 16));
    }
    Bytes bytes = link::EncodePdu(pdu);
    // One time in eight the encoding is cut short or padded with 0xEE, to at most three bytes past
    // its length. Another one in eight overwrites byte 2.
    if (random() % 8 == 0) bytes.resize(random() % (bytes.size() + 4), 0xEE);
    if (random() % 8 == 0) bytes[2] = static_cast<uint8_t>(random());
    return bytes;
}

TEST_F(MachineTest, SurvivesArbitraryBytesInDataAndLinkModeAndStillServes) {
    // A fixed seed, so the whole soak repeats exactly.
    std::mt19937 random(2024);
    const link::TimeMs soakStart = now;
    Start(Mode::Data);
    // Data mode: noise, with the switch command appearing late.
    for (int i = 0; i < 2000; ++i) {
        Bytes noise(random() % 64);
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        ToMachine(noise);
        machine->Poll(now);
        uint32_t bits = 0;
        const Bytes out = machine->TakeOutput(bits);
        // Noise may hold the switch command by chance. Silence is required only while the machine
        // is still in data mode.
        if (machine->CurrentMode() == Mode::Data) {
            EXPECT_TRUE(out.empty());
        }
        now += random() % 3;
    }
    // The explicit command must switch the mode whatever the noise left half-read. If noise
    // already switched the machine, it must still end up in link mode.
    ToMachine(kPreOpenCommand);
    ASSERT_EQ(machine->CurrentMode(), Mode::Link);

    // Link mode: raw noise, broken frames and random requests from a real host.
    ASSERT_TRUE(BringLinkUp());
    link::FrameDecoder chipFrames;
    for (int i = 0; i < 20000; ++i) {
        switch (random() % 4) {
            case 0: {
                Bytes noise(random() % 40);
                for (uint8_t& byte : noise) {
                    // Bytes are 0xC0 a quarter of the time, so the noise holds many frame
                    // delimiters.
                    byte = random() % 4 == 0 ? 0xC0 : static_cast<uint8_t>(random());
                }
                ToMachine(noise);
                break;
            }
            case 1: {
                // Hand-built frames with random seq, ack, reliability, CRC flag and channel,
                // bypassing the host's link state.
                link::Packet packet;
                packet.seq = static_cast<uint8_t>(random() % 8);
                packet.ack = static_cast<uint8_t>(random() % 8);
                packet.reliable = random() % 2 == 0;
                packet.hasCrc = random() % 4 != 0;
                packet.channel = static_cast<uint8_t>(random() % 16);
                packet.payload = RandomPdu(random);
                ToMachine(link::EncodeFrame(packet));
                break;
            }
            case 2: {
                const uint8_t channel =
                    random() % 3 == 0 ? link::kChannelHostController : link::kChannelChipCommand;
                Bytes pdu = RandomPdu(random);
                if (channel == link::kChannelHostController && random() % 4 != 0) {
                    pdu = link::WrapHostControllerCommand(pdu);
                }
                // Requests sent through the real host are well framed. One host-controller request
                // in four goes unwrapped, and the result of Send is ignored.
                host.Send(channel, pdu, now);
                break;
            }
            default:
                // Jumps of up to 299 ms let resend and timeout timers fire.
                now += random() % 300;
                break;
        }
        Step();
    }
    // Requests got through and were answered, and the chip sent
    // well-formed frames only.
    EXPECT_GT(delivered.size(), 500u);
    std::vector<link::Packet> packets;
    // Whatever came in, every frame the machine sent must decode without a single drop.
    chipFrames.Feed(fromChip.data(), fromChip.size(), packets);
    EXPECT_EQ(chipFrames.DroppedFrames(), 0u);
    EXPECT_FALSE(packets.empty());
    // However the random writes went, no store may hold a value longer than kMaxValueWords.
    for (Store store : kSearchOrder) {
        for (const auto& entry : stores.Contents(store)) {
            EXPECT_LE(entry.second.size(), kMaxValueWords);
        }
    }

    // And it still works: a fresh host writes and reads back a key.
    now += 1000;
    // A brand-new host a second later must still be able to bring the link up with the machine.
    host = link::Link(now);
    ASSERT_TRUE(BringLinkUp());
    const uint16_t value[] = {0xCAFE, 0x0000};
    // Ask's answer is dereferenced unchecked here, so a lost answer makes this line fail hard
    // instead of reporting a mismatch.
    ASSERT_EQ(Ask(link::MakePsWriteRequest(1, 0x0777, 1, value, 2))->status, link::kStatusOk);
    const std::optional<link::Pdu> answer = Ask(link::MakePsReadRequest(2, 0x0777, 2, 1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload, (std::vector<uint16_t>{0x0777, 2, 1, 0xCAFE, 0x0000}));
    EXPECT_GT(now, soakStart);
}

}  // namespace
}  // namespace adapter

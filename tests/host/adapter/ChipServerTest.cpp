/*
 * Drives ChipServer with encoded PDU bytes and host-controller commands, against a PsStores
 * fixture seeded with three factory keys and a FakeSink that records every save. The tests check
 * answers byte for byte and field by field. They also check which store a write reaches, when the
 * sink is asked to save, and how a failed save is rolled back. Further cases cover keys marked
 * stuck and resets that ask for a reboot. Ask encodes a request, hands it to HandlePdu and parses
 * any response, so most cases compare a structured Pdu.
 */
#include "adapter/ChipServer.h"

#include <gtest/gtest.h>

#include "FakeSink.h"
#include "link/Pdu.h"

namespace adapter {
namespace {

using Bytes = std::vector<uint8_t>;

class ChipServerTest : public testing::Test {
protected:
    ChipServerTest() {
        // Key 0x0299 holds one word, 0x0293 holds two characters, and 0x0294 holds an empty value,
        // which the zero-word read case uses.
        stores.Replace(Store::Factory, {{0x0299, {0x483E}}, {0x0293, {'W', 'i'}}, {0x0294, {}}});
    }

    // The response to a request, parsed; nothing when there is none.
    std::optional<link::Pdu> Ask(const link::Pdu& request) {
        const Bytes bytes = link::EncodePdu(request);
        const ChipReply reply = server.HandlePdu(bytes.data(), bytes.size());
        // No request sent through Ask is a reset, so none of them may ask for a reboot.
        EXPECT_FALSE(reply.rebootRequested);
        // An empty response means the bytes were ignored, and callers decide whether that was
        // expected.
        if (reply.response.empty()) return std::nullopt;
        return link::ParsePdu(reply.response.data(), reply.response.size());
    }

    PsStores stores;
    FakeSink sink;
    // Declared after stores and sink, so both are constructed before the server that takes them.
    ChipServer server{stores, sink};
};

TEST_F(ChipServerTest, AnswersTheKnownAnswerRequestsByteForByte) {
    // PS_SIZE of 0x0299 from stores 7, then PS SETREQ of 0x01C2 = 0x0880 into stores 1.
    const Bytes size{0x00, 0x00, 0x09, 0x00, 0x01, 0x00, 0x06, 0x30, 0x00,
                     0x00, 0x99, 0x02, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
    // Words are little-endian. The answer changes the first word from 0 to 1 and sets the length
    // field to 1, the size of 0x0299 in words. Seqno, varid, key and stores mask stay as they were
    // sent.
    EXPECT_EQ(server.HandlePdu(size.data(), size.size()).response,
              (Bytes{0x01, 0x00, 0x09, 0x00, 0x01, 0x00, 0x06, 0x30, 0x00, 0x00, 0x99, 0x02, 0x01,
                     0x00, 0x07, 0x00, 0x00, 0x00}));
    const Bytes write{0x02, 0x00, 0x09, 0x00, 0x02, 0x00, 0x03, 0x70, 0x00,
                      0x00, 0xC2, 0x01, 0x01, 0x00, 0x01, 0x00, 0x80, 0x08};
    Bytes echoed = write;
    // A successful set is answered by echoing the request, with only its first word changed to 1.
    echoed[0] = 0x01;
    EXPECT_EQ(server.HandlePdu(write.data(), write.size()).response, echoed);
    ASSERT_EQ(sink.saves.size(), 1u);
    EXPECT_EQ(sink.saves[0].store, Store::Implementation);
    // Mask 1 selects the implementation store, and the sink receives that store's whole contents,
    // here just the new key.
    EXPECT_EQ(sink.saves[0].contents, (KeyMap{{0x01C2, {0x0880}}}));
}

struct Exchange {
    const char* what;
    link::Pdu request;
    uint16_t status;
    // In every case below this payload is at least four words, with zero words filling any shorter
    // answer.
    std::vector<uint16_t> payload;  // of the response, padding included
};

link::Pdu Request(uint16_t type, uint16_t varid, std::vector<uint16_t> payload) {
    link::Pdu pdu;
    pdu.type = type;
    // A fixed seqno lets each case check that the response carries it back unchanged.
    pdu.seqno = 0x1234;
    pdu.varid = varid;
    pdu.payload = std::move(payload);
    return pdu;
}

TEST_F(ChipServerTest, AnswersEachRequestWithItsSeqnoVaridAndStatus) {
    using link::kGetReq, link::kSetReq;
    // Request payloads are key, length, stores mask and then any data. A 1-word buffer for the
    // 2-word value gives TOO_BIG. Masks 0x0100 and 0x0021 are bad requests. Mask 4 can be neither
    // written nor cleared, and a write that declares 2 words but carries only 1 is refused.
    const Exchange exchanges[] = {
        {"read",
         Request(kGetReq, link::kVarPs, {0x0293, 20, 7}),
         link::kStatusOk,
         {0x0293, 2, 7, 'W', 'i'}},
        {"read into a short buffer",
         Request(kGetReq, link::kVarPs, {0x0293, 1, 7}),
         link::kStatusTooBig,
         {0x0293, 1, 7, 0}},
        {"read of an absent key",
         Request(kGetReq, link::kVarPs, {0x0001, 4, 1}),
         link::kStatusNoValue,
         {0x0001, 4, 1, 0}},
        {"read of a zero-word value",
         Request(kGetReq, link::kVarPs, {0x0294, 16, 7}),
         link::kStatusOk,
         {0x0294, 0, 7, 0}},
        {"read with a bad mask",
         Request(kGetReq, link::kVarPs, {0x0299, 1, 0x0100}),
         link::kStatusBadReq,
         {0x0299, 1, 0x0100, 0}},
        {"size",
         Request(kGetReq, link::kVarPsSize, {0x0293, 0, 7}),
         link::kStatusOk,
         {0x0293, 2, 7, 0}},
        {"size of an absent key",
         Request(kGetReq, link::kVarPsSize, {0x0002, 0, 7}),
         link::kStatusNoValue,
         {0x0002, 0, 7, 0}},
        {"size set",
         Request(kSetReq, link::kVarPsSize, {0x0293, 0, 7}),
         link::kStatusReadOnly,
         {0x0293, 0, 7, 0}},
        {"clear of an absent key",
         Request(kSetReq, link::kVarPsClrStores, {0x02B3, 1}),
         link::kStatusOk,
         {0x02B3, 1, 0, 0}},
        {"clear from ROM",
         Request(kSetReq, link::kVarPsClrStores, {0x0299, 4}),
         link::kStatusReadOnly,
         {0x0299, 4, 0, 0}},
        {"clear got",
         Request(kGetReq, link::kVarPsClrStores, {0x0299, 1}),
         link::kStatusWriteOnly,
         {0x0299, 1, 0, 0}},
        {"write to ROM",
         Request(kSetReq, link::kVarPs, {0x0299, 1, 4, 1}),
         link::kStatusReadOnly,
         {0x0299, 1, 4, 1}},
        {"write with a bad mask",
         Request(kSetReq, link::kVarPs, {0x0299, 1, 0x0021, 1}),
         link::kStatusBadReq,
         {0x0299, 1, 0x0021, 1}},
        {"write longer than its PDU",
         Request(kSetReq, link::kVarPs, {0x0299, 2, 1, 1}),
         link::kStatusBadReq,
         {0x0299, 2, 1, 1}},
        {"cold reset got",
         Request(kGetReq, link::kVarColdReset, {}),
         link::kStatusWriteOnly,
         {0, 0, 0, 0}},
        {"unknown varid",
         Request(kGetReq, 0x1234, {1, 2, 3, 4}),
         link::kStatusNoSuchVarid,
         {1, 2, 3, 4}},
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.what);
        // Every request here, including an unknown varid, must be answered.
        const std::optional<link::Pdu> response = Ask(e.request);
        ASSERT_TRUE(response);
        // In all these cases the answer uses the GET response type, whether the request was a get
        // or a set.
        EXPECT_EQ(response->type, link::kGetResp);
        EXPECT_EQ(response->seqno, 0x1234);
        EXPECT_EQ(response->varid, e.request.varid);
        EXPECT_EQ(response->status, e.status);
        EXPECT_EQ(response->payload, e.payload);
    }
    // None of these exchanges may alter a saved store, the refused writes and the clear of an
    // absent key included.
    EXPECT_TRUE(sink.saves.empty());
    EXPECT_TRUE(stores.Contents(Store::Implementation).empty());
}

TEST_F(ChipServerTest, WritesUpTo255WordsAndRefusesMore) {
    // Key 0x0010, 255 words, mask 1, followed by 255 data words of 0xBEEF.
    std::vector<uint16_t> payload{0x0010, 255, 1};
    payload.resize(3 + 255, 0xBEEF);
    EXPECT_EQ(Ask(Request(link::kSetReq, link::kVarPs, payload))->status, link::kStatusOk);
    EXPECT_EQ(stores.Contents(Store::Implementation).at(0x0010), Value(255, 0xBEEF));
    payload[0] = 0x0011;
    // The request now declares 256 words, one over the limit. The extra data word keeps the PDU as
    // long as it claims, so the refusal is TOO_BIG rather than a bad request.
    payload[1] = 256;
    payload.push_back(0xBEEF);
    EXPECT_EQ(Ask(Request(link::kSetReq, link::kVarPs, payload))->status, link::kStatusTooBig);
    // A refused write leaves no partial value behind.
    EXPECT_EQ(stores.Contents(Store::Implementation).count(0x0011), 0u);
}

TEST_F(ChipServerTest, SavesOnlyStoresThatChangedAndFactoryOnlyThroughAFactoryMask) {
    // RAM is not saved; the same value again changes nothing.
    Ask(Request(link::kSetReq, link::kVarPs, {0x0299, 1, 0, 0x0800}));
    EXPECT_EQ(stores.Contents(Store::Ram).at(0x0299), Value{0x0800});
    Ask(Request(link::kSetReq, link::kVarPs, {0x0299, 1, 1, 0x083E}));
    // Writing an identical value again must not cause a second save.
    Ask(Request(link::kSetReq, link::kVarPs, {0x0299, 1, 1, 0x083E}));
    // Mask 6 carries bit 2, the factory store, so the factory store changes and is saved.
    Ask(Request(link::kSetReq, link::kVarPs, {0x0299, 1, 6, 0x483F}));
    // Two saves in all, one for the first implementation write and one for the factory write,
    // while the repeated write adds none.
    ASSERT_EQ(sink.saves.size(), 2u);
    EXPECT_EQ(sink.saves[0].store, Store::Implementation);
    EXPECT_EQ(sink.saves[1].store, Store::Factory);
    EXPECT_EQ(sink.saves[1].contents.at(0x0299), Value{0x483F});

    // Clearing implementation and factory saves both.
    sink.saves.clear();
    // Mask 3 clears the key from both the implementation and factory stores, so both are saved,
    // while the RAM value written with mask 0 remains.
    EXPECT_EQ(Ask(Request(link::kSetReq, link::kVarPsClrStores, {0x0299, 3}))->status,
              link::kStatusOk);
    ASSERT_EQ(sink.saves.size(), 2u);
    EXPECT_EQ(sink.saves[0].contents.count(0x0299), 0u);
    EXPECT_EQ(sink.saves[1].contents.count(0x0299), 0u);
    EXPECT_EQ(stores.Contents(Store::Ram).at(0x0299), Value{0x0800});
}

TEST_F(ChipServerTest, AWriteThatCannotBeSavedIsAnErrorAndIsUndone) {
    stores.Replace(Store::Implementation, {{0x0299, {0x083E}}});
    // With every save failing, both the write and the clear report an error, and the
    // implementation store keeps its old value.
    sink.failing = true;
    EXPECT_EQ(Ask(Request(link::kSetReq, link::kVarPs, {0x0299, 1, 1, 0x0001}))->status,
              link::kStatusError);
    EXPECT_EQ(Ask(Request(link::kSetReq, link::kVarPsClrStores, {0x0299, 1}))->status,
              link::kStatusError);
    EXPECT_EQ(stores.Contents(Store::Implementation).at(0x0299), Value{0x083E});

    // A clear that saved the implementation store but not the factory one
    // puts the implementation file back as well.
    sink.failing = false;
    sink.saves.clear();
    // This sink accepts implementation saves and rejects factory ones, to reach the rollback after
    // a partial save.
    class FailFactory : public StoreSink {
    public:
        bool Save(Store store, const KeyMap& contents) override {
            saved.push_back({store, contents});
            return store != Store::Factory;
        }
        std::vector<std::pair<Store, KeyMap>> saved;
    } failFactory;
    ChipServer server2(stores, failFactory);
    const Bytes clear = link::EncodePdu(Request(link::kSetReq, link::kVarPsClrStores, {0x0299, 3}));
    const ChipReply reply = server2.HandlePdu(clear.data(), clear.size());
    EXPECT_EQ(link::ParsePdu(reply.response.data(), reply.response.size())->status,
              link::kStatusError);
    // Three saves: the cleared implementation store, the rejected factory store, then the
    // implementation store again with 0x083E put back.
    ASSERT_EQ(failFactory.saved.size(), 3u);
    EXPECT_EQ(failFactory.saved[2].first, Store::Implementation);
    EXPECT_EQ(failFactory.saved[2].second.at(0x0299), Value{0x083E});
    // The factory store in memory keeps its key, because its save failed.
    EXPECT_EQ(stores.Contents(Store::Factory).at(0x0299), Value{0x483E});
}

TEST_F(ChipServerTest, AWriteToAStuckKeyIsAnsweredOkAndChangesNothing) {
    // The third argument lists keys whose writes are answered but not kept.
    ChipServer stuck(stores, sink, {0x0293});
    const auto ask = [&](const link::Pdu& request) {
        const Bytes bytes = link::EncodePdu(request);
        return stuck.HandlePdu(bytes.data(), bytes.size());
    };
    ChipReply reply = ask(Request(link::kSetReq, link::kVarPs, {0x0293, 1, 1, 'P'}));
    // writeNotKept tells the caller a write was dropped, even though the response reports OK.
    EXPECT_TRUE(reply.writeNotKept);
    EXPECT_EQ(link::ParsePdu(reply.response.data(), reply.response.size())->status,
              link::kStatusOk);
    EXPECT_TRUE(sink.saves.empty());
    EXPECT_EQ(stores.Contents(Store::Implementation).count(0x0293), 0u);
    // Reading the stuck key back still gives the factory value, so the write reached no store.
    reply = ask(Request(link::kGetReq, link::kVarPs, {0x0293, 40, 7}));
    EXPECT_FALSE(reply.writeNotKept);
    EXPECT_EQ(link::ParsePdu(reply.response.data(), reply.response.size())->payload,
              (std::vector<uint16_t>{0x0293, 2, 7, 'W', 'i'}));

    // Other keys are written as ever.
    reply = ask(Request(link::kSetReq, link::kVarPs, {0x0299, 1, 1, 0x0001}));
    EXPECT_FALSE(reply.writeNotKept);
    EXPECT_EQ(stores.Contents(Store::Implementation).at(0x0299), Value{0x0001});
}

TEST_F(ChipServerTest, IgnoresWhatIsNotARequestAndAsksForARebootOnEitherReset) {
    const Bytes good = link::EncodePdu(Request(link::kGetReq, link::kVarPs, {0x0299, 1, 7}));
    // Each copy below breaks one thing: an odd byte count, a length word of 8 or 10 instead of the
    // true length, a response type, or unknown type 7. All of them, plus empty input and a 16-byte
    // cut, must be ignored.
    Bytes odd = good;
    odd.push_back(0);
    Bytes shortLength = good;
    shortLength[2] = 8;
    Bytes longLength = good;
    longLength[2] = 10;
    Bytes response = good;
    response[0] = link::kGetResp;
    Bytes unknownType = good;
    unknownType[0] = 7;
    const Bytes cases[] = {
        {},         Bytes(good.begin(), good.begin() + 16), odd, shortLength, longLength, response,
        unknownType};
    for (const Bytes& bytes : cases) {
        const ChipReply reply = server.HandlePdu(bytes.data(), bytes.size());
        EXPECT_TRUE(reply.response.empty());
        EXPECT_FALSE(reply.rebootRequested);
    }
    // Bytes past the PDU's own length are not part of it.
    Bytes trailing = good;
    trailing.insert(trailing.end(), {0xFF, 0xFF});
    // Two bytes past the declared length are dropped, so the answer equals the one for the plain
    // PDU.
    EXPECT_EQ(server.HandlePdu(trailing.data(), trailing.size()).response,
              server.HandlePdu(good.data(), good.size()).response);

    for (const bool warm : {false, true}) {
        // Seqno 9. A warm reset keeps RAM and a cold one does not, and neither gets a response.
        link::Pdu request = warm ? link::MakeWarmResetRequest(9) : link::MakeColdResetRequest(9);
        const Bytes reset = link::EncodePdu(request);
        const ChipReply reply = server.HandlePdu(reset.data(), reset.size());
        EXPECT_TRUE(reply.rebootRequested);
        EXPECT_EQ(reply.keepRam, warm);
        EXPECT_TRUE(reply.response.empty());
        // A reset cannot be read.
        request.type = link::kGetReq;
        const Bytes read = link::EncodePdu(request);
        const ChipReply refused = server.HandlePdu(read.data(), read.size());
        EXPECT_FALSE(refused.rebootRequested);
        const std::optional<link::Pdu> answer =
            link::ParsePdu(refused.response.data(), refused.response.size());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, link::kStatusWriteOnly);
    }
}

TEST_F(ChipServerTest, ServesTheHostControllerFormWithEvents) {
    const Bytes pdu = link::EncodePdu(link::MakePsReadRequest(5, 0x0299, 1, 7));
    const Bytes command = link::WrapHostControllerCommand(pdu);
    // The command starts with opcode bytes 0x00 0xFC, then a length of 19 (the 18-byte PDU plus
    // one descriptor byte), then descriptor 0xC2.
    ASSERT_EQ((Bytes{command.begin(), command.begin() + 4}), (Bytes{0x00, 0xFC, 19, 0xC2}));
    const ChipReply reply = server.HandleHostController(command.data(), command.size());
    const Bytes direct = server.HandlePdu(pdu.data(), pdu.size()).response;
    // Through the wrapper, the server answers with an event carrying exactly the bytes the direct
    // PDU path returns.
    EXPECT_EQ(reply.response, link::WrapHostControllerEvent(direct));
    // An event starts with 0xFF, the same one-byte length of 19, and descriptor 0xC2.
    EXPECT_EQ((Bytes{reply.response.begin(), reply.response.begin() + 3}), (Bytes{0xFF, 19, 0xC2}));

    // Too long an answer for an event: TOO_BIG, in an event.
    stores.Replace(Store::Implementation, {{0x0300, Value(200, 1)}});
    const Bytes big = link::WrapHostControllerCommand(
        link::EncodePdu(link::MakePsReadRequest(6, 0x0300, 255, 7)));
    const ChipReply bigReply = server.HandleHostController(big.data(), big.size());
    const auto event =
        link::UnwrapHostControllerEvent(bigReply.response.data(), bigReply.response.size());
    ASSERT_TRUE(event);
    EXPECT_EQ(link::ParsePdu(event->data(), event->size())->status, link::kStatusTooBig);

    // Another opcode, a wrong descriptor or a cut parameter block: ignored.
    Bytes otherOpcode = command;
    otherOpcode[0] = 0x01;
    Bytes otherDescriptor = command;
    otherDescriptor[3] = 0xC3;
    const Bytes cut(command.begin(), command.end() - 1);
    // An opcode byte of 0x01, descriptor 0xC3, or one byte cut from the end each draw no response.
    for (const Bytes& bytes : {otherOpcode, otherDescriptor, cut}) {
        EXPECT_TRUE(server.HandleHostController(bytes.data(), bytes.size()).response.empty());
    }
    const Bytes reset =
        link::WrapHostControllerCommand(link::EncodePdu(link::MakeColdResetRequest(1)));
    // A reset arriving through the wrapper still asks for a reboot.
    EXPECT_TRUE(server.HandleHostController(reset.data(), reset.size()).rebootRequested);
}

}  // namespace
}  // namespace adapter

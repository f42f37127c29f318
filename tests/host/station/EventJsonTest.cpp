/*
 * Tests the JSON forms of station events and snapshots. EventJson builds an ordered_json object
 * whose keys keep the order they are inserted in, so a whole dump can be compared as one string.
 * Result events add seq, message, unit and operator, and add hook-message only once one is set.
 * SnapshotJson shows the station's settings as given and one entry per slot. A SHA-256 check
 * follows in the same file.
 */
#include <gtest/gtest.h>

#include "station/Station.h"

namespace station {
namespace {

TEST(EventJson, StateAndResultLinesCarryTheSchemaAndTheirFields) {
    Event state;
    state.time = "2026-12-17T09:30:00Z";
    state.slot = "A1";
    state.stage = Stage::Writing;
    state.done = 2;
    state.total = 7;
    // State events carry done and total after state, and this exact string fixes the key order.
    EXPECT_EQ(EventJson(state).dump(),
              R"({"schema":1,"time":"2026-12-17T09:30:00Z","slot":"A1","event":"state",)"
              R"("state":"writing","done":2,"total":7})");

    Event result;
    result.kind = Event::Kind::Result;
    result.slot = "A2";
    result.result.outcome = Outcome::Failed;
    result.result.message = "name Unit-0001 is taken by 0002:5B:000001";
    nlohmann::ordered_json json = EventJson(result);
    EXPECT_EQ(json["event"], "result");
    EXPECT_EQ(json["result"], "failed");
    // seq is null until a sequence number is set, then it is a number.
    EXPECT_TRUE(json["seq"].is_null());
    EXPECT_EQ(json["message"], result.result.message);
    result.result.seq = 12;
    EXPECT_EQ(EventJson(result)["seq"], 12);
    EXPECT_EQ(json["unit"], "");
    EXPECT_EQ(json["operator"], "");
    // contains is used here because operator[] on a non-const json would add the missing key.
    EXPECT_FALSE(json.contains("hook-message"));
    result.result.unit = "SN-7";
    result.result.operatorName = "Ana";
    result.result.hookMessage = "mes failed with exit status 1";
    json = EventJson(result);
    EXPECT_EQ(json["unit"], "SN-7");
    EXPECT_EQ(json["operator"], "Ana");
    EXPECT_EQ(json["hook-message"], "mes failed with exit status 1");
    state.unit = "SN-7";
    EXPECT_EQ(EventJson(state)["unit"], "SN-7");
}

TEST(SnapshotJson, ShowsTheSettingsAsGivenAndEachSlot) {
    Snapshot snapshot;
    snapshot.station = "line-1";
    snapshot.settings = {{"name", "Unit-{seq:04}"}, {"pin", "set"}};
    SlotView view;
    view.slot = "A1";
    snapshot.slots.push_back(view);
    nlohmann::ordered_json json = SnapshotJson(snapshot);
    EXPECT_EQ(json["schema"], 1);
    EXPECT_EQ(json["settings"]["pin"], "set");
    // A slot with nothing set shows "waiting" and a null last result.
    EXPECT_EQ(json["slots"][0]["state"], "waiting");
    EXPECT_TRUE(json["slots"][0]["last"].is_null());
}

}  // namespace
}  // namespace station

#include "base/Sha256.h"

namespace base {
namespace {

// Expects the digests of the empty string, "abc" and a 56-byte string. 56 bytes leave no room for
// the padding byte and the 8-byte length in one 64-byte block, so the last input needs a second
// block.
TEST(Sha256, KnownDigestsAcrossTheBlockBoundary) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace base

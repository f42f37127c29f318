/*
 * Exercises UnitScan, which pairs scanned codes with slots that wait for them. SlotWaits queues a
 * slot or hands it a code already kept, Offer binds a code to the longest-waiting slot, keeps it
 * for a later one or refuses it with a reason, and SlotGone takes a slot out of the queue and
 * frees its code. The helpers build a scan through Make and check an answer's kind together with
 * its slot or reason text.
 */
#include "station/UnitScan.h"

#include <gtest/gtest.h>

namespace station {
namespace {

// The defaults give no pattern and the widest code length; tests of a bad pattern call Make
// directly.
UnitScan Scan(const std::string& pattern = "", size_t maxChars = kMaxUnitChars,
              const std::string& roomReason = "") {
    std::string error;
    std::optional<UnitScan> scan = UnitScan::Make(pattern, maxChars, roomReason, error);
    EXPECT_TRUE(scan) << error;
    return std::move(*scan);
}

void ExpectBound(const ScanAnswer& answer, const std::string& slot) {
    EXPECT_EQ(answer.kind, ScanAnswer::Kind::Bound) << answer.reason;
    EXPECT_EQ(answer.slot, slot);
}

void ExpectRefused(const ScanAnswer& answer, const std::string& reason) {
    EXPECT_EQ(answer.kind, ScanAnswer::Kind::Refused) << answer.slot;
    // The reason is matched as a substring, so each case states only the part of the message it
    // cares about.
    EXPECT_NE(answer.reason.find(reason), std::string::npos) << answer.reason;
}

// A2 queued first and takes SN-1; A1 leaves while waiting, so SN-2 skips it and goes to A3. The
// next two codes find no slot and are kept, then handed out oldest first as A1 and B1 arrive,
// which empties the queue.
TEST(UnitScan, ACodeGoesToTheSlotThatWaitedLongestElseToTheNextAdapter) {
    UnitScan scan = Scan();
    // An empty result means no code was kept, so the slot joins the waiting queue.
    EXPECT_FALSE(scan.SlotWaits("A2"));
    EXPECT_FALSE(scan.SlotWaits("A1"));
    EXPECT_FALSE(scan.SlotWaits("A3"));
    ExpectBound(scan.Offer("SN-1", ""), "A2");
    scan.SlotGone("A1");  // unplugged while it waited
    ExpectBound(scan.Offer("SN-2", ""), "A3");

    // Scanned ahead: kept in order for the adapters that come next.
    EXPECT_EQ(scan.Offer("SN-3", "").kind, ScanAnswer::Kind::Kept);
    EXPECT_EQ(scan.Offer("SN-4", "").kind, ScanAnswer::Kind::Kept);
    EXPECT_EQ(scan.Kept(), 2u);
    EXPECT_EQ(scan.SlotWaits("A1"), "SN-3");
    EXPECT_EQ(scan.SlotWaits("B1"), "SN-4");
    EXPECT_EQ(scan.Kept(), 0u);
}

TEST(UnitScan, ACodeIsRefusedWhereItWasTypedAndBoundToNothing) {
    // Codes must match the whole pattern and fit 20 characters; the room reason is repeated in the
    // length refusal.
    UnitScan scan = Scan("SN-[0-9]{4}", 20, "the name leaves room for 20");
    scan.SlotWaits("A1");
    scan.SlotWaits("A2");
    ExpectBound(scan.Offer("SN-0001", ""), "A1");
    // The last case is "SN-" plus 30 zeros, 33 characters against a limit of 20. The escape
    // sequence is refused as not printable.
    const std::pair<std::string, std::string> cases[] = {
        {"SN-12", "does not match --scan-pattern 'SN-[0-9]{4}'"},
        {"xSN-0002", "does not match"},  // the whole code, not a part of it
        {"SN-0002x", "does not match"},
        {"SN-0001", "already scanned for slot A1"},
        {"", "empty"},
        {"SN-0002\x1b[2J", "printable ASCII only"},
        {"SN-" + std::string(30, '0'), "33 characters, at most 20 fit (the name leaves room"},
    };
    for (const auto& [code, reason] : cases) ExpectRefused(scan.Offer(code, ""), reason);
    // A non-empty second argument means the ledger already holds the code, so an otherwise valid
    // code is refused.
    ExpectRefused(scan.Offer("SN-0002", "0002:5B:000001"),
                  "the ledger already holds it for '0002:5B:000001'");
    // None of them took A2's place.
    ExpectBound(scan.Offer("SN-0003", ""), "A2");
    EXPECT_EQ(scan.Offer("SN-0004", "").kind, ScanAnswer::Kind::Kept);
    // A kept code counts as scanned, so offering it again is refused.
    ExpectRefused(scan.Offer("SN-0004", ""), "already scanned and waits for an adapter");

    // A code is free again once its adapter went.
    scan.SlotGone("A1");
    scan.SlotWaits("A1");  // takes SN-0004
    scan.SlotWaits("A3");
    ExpectBound(scan.Offer("SN-0001", ""), "A3");
}

TEST(UnitScan, ScannedAheadIsBoundedAndLinesAreTrimmed) {
    UnitScan scan = Scan();
    // Fills the kept codes to exactly kMaxKeptCodes; one more is refused.
    for (size_t i = 0; i < kMaxKeptCodes; ++i) {
        EXPECT_EQ(scan.Offer("U" + std::to_string(i), "").kind, ScanAnswer::Kind::Kept);
    }
    ExpectRefused(scan.Offer("U-last", ""), "codes already wait for their adapters");
    // Leading and trailing spaces and the CR LF go, inner spaces stay, and a blank line becomes
    // empty.
    EXPECT_EQ(UnitScan::Trimmed("  SN 1 \r\n"), "SN 1");
    EXPECT_EQ(UnitScan::Trimmed(" \r\n"), "");

    std::string error;
    EXPECT_FALSE(UnitScan::Make("SN-[", kMaxUnitChars, "", error));
    EXPECT_NE(error.find("--scan-pattern 'SN-[': not a regular expression"), std::string::npos)
        << error;
}

}  // namespace
}  // namespace station

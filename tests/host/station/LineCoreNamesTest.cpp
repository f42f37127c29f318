/*
 * Checks how EntrySlot ties a device to a slot through its port's entry: the first device whose
 * entry gives a slot keeps it, a second device for that slot is left out with a note naming the
 * holder, and the slot is free again once its holder goes. A device whose entry gives no slot is
 * left out without a note. The runner does nothing, so only EntrySlot's answers and the shown
 * notes are observed.
 */
#include <gtest/gtest.h>

#include "station/LineCore.h"

namespace station {
namespace {

// A runner that does nothing, since EntrySlot starts no work here.
class IdleRunner : public LineRunner {
public:
    void StartWork(const std::string&, const std::string&, const std::string&) override {}
    void Record(RecordJob) override {}
    void PushSpool() override {}
    void StartProof(const std::string&, const std::string&, size_t, const std::string&) override {}
};

class LineCoreNamesTest : public ::testing::Test {
protected:
    IdleRunner runner;
    // Default options and a start time of 0.
    LineCore core{LineCoreOptions{}, runner, 0};
};

TEST_F(LineCoreNamesTest, TheFirstDeviceOfASharedEntryNameKeepsTheSlot) {
    EXPECT_EQ(core.EntrySlot("hub-a/p1", "/dev/a1", true, "A1"), "A1");
    EXPECT_EQ(core.EntrySlot("hub-b/p1", "/dev/b1", true, "A1"), std::nullopt);
    EXPECT_EQ(core.TakeShow().notes,
              std::vector<std::string>{"/dev/b1 is left out: slot A1 is hub-a/p1 already"});
    // The one left out going is no change of the slot.
    EXPECT_EQ(core.EntrySlot("hub-b/p1", "/dev/b1", false, std::nullopt), std::nullopt);
    // The holder going returns its slot; after that the slot has no holder.
    EXPECT_EQ(core.EntrySlot("hub-a/p1", "/dev/a1", false, std::nullopt), "A1");
    // Free again once its device went.
    EXPECT_EQ(core.EntrySlot("hub-b/p1", "/dev/b1", true, "A1"), "A1");
    EXPECT_TRUE(core.TakeShow().notes.empty());
}

TEST_F(LineCoreNamesTest, ADeviceWhosePortHasNoEntryIsLeftOutQuietly) {
    EXPECT_EQ(core.EntrySlot("p9", "/dev/p9", true, std::nullopt), std::nullopt);
    EXPECT_EQ(core.EntrySlot("p9", "/dev/p9", false, std::nullopt), std::nullopt);
    EXPECT_TRUE(core.TakeShow().notes.empty());
}

}  // namespace
}  // namespace station

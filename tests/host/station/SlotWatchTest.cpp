// The watch on real folders that come and go, as /dev/serial/by-path does
// with the first and the last USB serial device.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <filesystem>

#include "station/SlotWatch.h"
#include "tests/host/common/TempDir.h"

namespace {

// "A1+" for a slot that appeared, "A1-" for one that went; sorted.
std::vector<std::string> Told(const std::vector<station::SlotPresence>& changes) {
    std::vector<std::string> told;
    for (const station::SlotPresence& change : changes) {
        told.push_back(change.slot + (change.present ? "+" : "-"));
    }
    std::sort(told.begin(), told.end());
    return told;
}

bool Readable(int fd) {
    pollfd watched = {fd, POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
}

TEST(SlotWatchTest, AMissingFolderIsWaitedForAndWatchedAgainEachTimeItComesBack) {
    testfiles::TempDir temp;
    const std::string dir = temp.File("serial/by-path");
    station::SlotWatch watch;
    std::string error;
    ASSERT_TRUE(watch.Start({}, {dir}, error)) << error;
    EXPECT_TRUE(watch.NeedsPolling());
    EXPECT_TRUE(watch.Changes().empty());

    std::filesystem::create_directories(dir);
    testfiles::WriteText(dir + "/A1", "");
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{"A1+"}));
    EXPECT_FALSE(watch.NeedsPolling());

    // Gone, and its slots with it.
    std::filesystem::remove_all(temp.File("serial"));
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{"A1-"}));
    EXPECT_TRUE(watch.NeedsPolling());

    // Gone and back between two looks.
    std::filesystem::create_directories(dir);
    testfiles::WriteText(dir + "/B1", "");
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{"B1+"}));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    testfiles::WriteText(dir + "/C1", "");
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{"B1-", "C1+"}));

    // Watched again: a new entry wakes the poll.
    EXPECT_FALSE(watch.NeedsPolling());
    EXPECT_FALSE(Readable(watch.Fd()));
    testfiles::WriteText(dir + "/D1", "");
    EXPECT_TRUE(Readable(watch.Fd()));
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{"D1+"}));
}

TEST(SlotWatchTest, APortMadeOrRemovedInItsFolderWakesThePoll) {
    testfiles::TempDir temp;
    const std::string port = temp.File("dev/ttyUSB7");
    station::SlotWatch watch;
    std::string error;
    ASSERT_TRUE(watch.Start({port}, {}, error)) << error;
    EXPECT_TRUE(watch.NeedsPolling()) << "a link's target may change unseen";
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{port + "-"}));

    // Its folder is not there yet: found by the poll, then watched.
    std::filesystem::create_directories(temp.File("dev"));
    testfiles::WriteText(port, "");
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{port + "+"}));

    EXPECT_FALSE(Readable(watch.Fd()));
    std::filesystem::remove(port);
    EXPECT_TRUE(Readable(watch.Fd()));
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{port + "-"}));
    testfiles::WriteText(port, "");
    EXPECT_TRUE(Readable(watch.Fd()));
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{port + "+"}));
}

// A device unplugged and another plugged between two looks (a busy
// station, a quick hand) is both told, in that order: otherwise the slot
// waits for an unplug that already happened.
TEST(SlotWatchTest, AnEntryRemovedAndMadeAgainBetweenTwoLooksIsGoneThenThere) {
    testfiles::TempDir temp;
    const std::string dir = temp.File("hub");
    const std::string port = temp.File("dev/ttyUSB3");
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(temp.File("dev"));
    testfiles::WriteText(dir + "/A1", "");
    testfiles::WriteText(dir + "/A2", "");
    testfiles::WriteText(port, "");
    station::SlotWatch watch;
    std::string error;
    ASSERT_TRUE(watch.Start({port}, {dir}, error)) << error;
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{port + "+", "A1+", "A2+"}));

    for (const std::string& path : {dir + "/A1", port}) {
        std::filesystem::remove(path);
        testfiles::WriteText(path, "");
    }
    std::vector<std::string> inOrder;
    for (const station::SlotPresence& change : watch.Changes()) {
        if (change.slot == "A1") inOrder.push_back(change.present ? "A1+" : "A1-");
        if (change.slot == port) inOrder.push_back(change.present ? "port+" : "port-");
        EXPECT_NE(change.slot, "A2") << "untouched";
    }
    std::sort(inOrder.begin(), inOrder.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.size() - 1) < b.substr(0, b.size() - 1);
    });
    EXPECT_EQ(inOrder, (std::vector<std::string>{"A1-", "A1+", "port-", "port+"}));
    EXPECT_TRUE(watch.Changes().empty()) << "told once";

    // Renamed over (as udev replaces a link): the same device, nothing told.
    testfiles::WriteText(dir + "/A2.new", "");
    std::filesystem::rename(dir + "/A2.new", dir + "/A2");
    EXPECT_TRUE(watch.Changes().empty());
}

TEST(SlotWatchTest, APathThatIsThereButNoFolderIsRefused) {
    testfiles::TempDir temp;
    const std::string file = temp.File("file");
    testfiles::WriteText(file, "");
    station::SlotWatch watch;
    std::string error;
    EXPECT_FALSE(watch.Start({}, {file}, error));
    EXPECT_EQ(error, "cannot watch " + file + ": not a folder");
}

TEST(SlotWatchTest, PathsToOneDeviceAreOneSlotAndSharedEntryNamesCarryTheirFolder) {
    testfiles::TempDir temp;
    const std::string hubA = temp.File("hub-a"), hubB = temp.File("hub-b");
    std::filesystem::create_directories(hubA);
    std::filesystem::create_directories(hubB);
    const std::string device = temp.File("device"), other = temp.File("other");
    testfiles::WriteText(device, "");
    testfiles::WriteText(other, "");
    std::filesystem::create_symlink(device, hubA + "/A1");
    std::filesystem::create_symlink(device, hubA + "/B1");
    std::filesystem::create_symlink(other, hubB + "/A1");
    station::SlotWatch watch;
    std::string error;
    ASSERT_TRUE(watch.Start({}, {hubA, hubB}, error)) << error;
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{"hub-a/A1+", "hub-b/A1+"}));
    const std::vector<std::string> notes = watch.TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], hubA + "/B1 leads to the device of slot hub-a/A1: left to that slot");

    // A link that appears later to a slot's device is no slot either, and
    // is told of once.
    std::filesystem::create_symlink(other, hubA + "/C1");
    EXPECT_TRUE(watch.Changes().empty());
    EXPECT_EQ(watch.TakeNotes().size(), 1u);
    EXPECT_TRUE(watch.Changes().empty());
    EXPECT_TRUE(watch.TakeNotes().empty());

    // Once the first path goes, the second is the slot.
    std::filesystem::remove(hubA + "/A1");
    EXPECT_EQ(Told(watch.Changes()), (std::vector<std::string>{"B1+", "hub-a/A1-"}));
}

TEST(SlotWatchTest, APortThatAWatchedFolderHoldsIsRefusedAtStart) {
    testfiles::TempDir temp;
    const std::string hub = temp.File("hub");
    std::filesystem::create_directories(hub);
    const std::string device = temp.File("device");
    testfiles::WriteText(device, "");
    std::filesystem::create_symlink(device, hub + "/A1");
    station::SlotWatch watch;
    std::string error;
    EXPECT_FALSE(watch.Start({device}, {hub}, error));
    EXPECT_EQ(error, "port " + device + " is the device that " + hub +
                         "/A1 leads to, and the watched folder " + hub +
                         " makes that a slot already");
}

}  // namespace

// The line's driver on a real watched folder: its worker, its recorder and
// its wake-ups, with no adapter (a slot's entry that is no serial port).
#include "station/Line.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/host/common/TempDir.h"

namespace station {
namespace {

// Builds options for a line at station "bench" that watches the one given folder, so each entry
// placed in it becomes a slot; every other option keeps its default.
LineOptions Watching(const std::string& dir) {
    LineOptions options;
    options.station = "bench";
    options.watchDirs = {dir};
    return options;
}

TEST(LineTest, StopsFromAnotherThreadEndAnIdleLineOnceOrAbortItTwice) {
    // One stop lets Run return normally, while a second stop before Run has ended marks the line
    // aborted; both ways leave the snapshot stopping and nothing unfinished.
    for (int stops : {1, 2}) {
        SCOPED_TRACE(stops);
        testfiles::TempDir temp;
        Line line(Watching(temp.Path()));
        std::string error;
        ASSERT_TRUE(line.Start(error)) << error;
        // Run blocks on its own thread so that the stops come from another thread, as the test
        // name requires.
        std::thread run([&] { line.Run(); });
        for (int stop = 0; stop < stops; ++stop) line.RequestStop();
        run.join();
        EXPECT_EQ(line.Aborted(), stops == 2);
        EXPECT_TRUE(line.State().stopping);
        EXPECT_TRUE(line.Unfinished().empty());
    }
}

TEST(LineTest, ASlotThatIsNoSerialPortEndsInAFailedResultToldBeforeItsStateAndTheCountEnds) {
    testfiles::TempDir temp;
    // An empty regular file named A1 is a slot whose entry cannot be opened as a serial port, so
    // its cycle must end in Failed.
    testfiles::WriteText(temp.File("A1"), "");
    LineOptions options = Watching(temp.Path());
    // One adapter is all this line handles before Run returns.
    options.count = 1;
    int labelled = 0;
    options.label = [&labelled](AdapterRecord&) { ++labelled; };
    Line line(options);
    std::vector<Event> events;
    line.Listen([&events](const Event& event) { events.push_back(event); });
    std::string error;
    ASSERT_TRUE(line.Start(error)) << error;
    line.Run();  // returns once the one adapter's result is recorded

    EXPECT_FALSE(line.Aborted());
    EXPECT_EQ(labelled, 0) << "only ok and unchanged results get a label";
    ASSERT_GE(events.size(), 3u);
    // The result is second to last because the slot's state change to Unplug is told after it.
    const Event& result = events[events.size() - 2];
    EXPECT_EQ(result.kind, Event::Kind::Result);
    EXPECT_EQ(result.slot, "A1");
    EXPECT_EQ(result.result.outcome, Outcome::Failed);
    EXPECT_FALSE(result.result.message.empty());
    EXPECT_FALSE(result.time.empty());
    EXPECT_EQ(events.back().kind, Event::Kind::State);
    EXPECT_EQ(events.back().stage, Stage::Unplug);
    const Snapshot state = line.State();
    EXPECT_EQ(state.counters.failed, 1u);
    ASSERT_EQ(state.slots.size(), 1u);
    ASSERT_TRUE(state.slots[0].last);
    EXPECT_EQ(state.slots[0].last->outcome, Outcome::Failed);
}

}  // namespace
}  // namespace station

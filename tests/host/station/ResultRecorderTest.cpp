#include "station/ResultRecorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace station {
namespace {

TEST(ResultRecorderTest, RunsJobsInTheOrderHandedAndFinishesWhatWasHanded) {
    std::vector<int> done;  // only the recorder's thread touches it until Finish
    std::vector<int> handed;
    ResultRecorder recorder;
    for (int job = 0; job < 50; ++job) {
        handed.push_back(job);
        recorder.Hand([&done, job] { done.push_back(job); });
    }
    recorder.Finish();
    EXPECT_EQ(done, handed);
    recorder.Finish();  // a second time: nothing left, no thread to join
}

}  // namespace
}  // namespace station

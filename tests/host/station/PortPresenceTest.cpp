#include "station/PortPresence.h"

#include <gtest/gtest.h>

namespace station {
namespace {

std::vector<std::string> Told(const std::vector<SlotPresence>& changes) {
    std::vector<std::string> told;
    for (const SlotPresence& change : changes) {
        EXPECT_EQ(change.slot, change.port);
        told.push_back(change.port + (change.present ? "+" : "-"));
    }
    return told;
}

TEST(PortPresence, EveryPortThatComesOrGoesIsToldOnce) {
    PortPresence presence;
    const struct {
        std::vector<std::string> listed;
        std::vector<std::string> told;
    } steps[] = {
        {{"COM3", "COM1"}, {"COM1+", "COM3+"}},
        {{"COM1", "COM3"}, {}},
        {{"COM1", "com12"}, {"COM12+", "COM3-"}},
        {{}, {"COM1-", "COM12-"}},
        {{"", "COM3"}, {"COM3+"}},
    };
    for (const auto& step : steps) EXPECT_EQ(Told(presence.Update(step.listed)), step.told);
}

TEST(PortPresence, NamedPortsAloneAreWatchedAndToldAtFirstEvenWhenAbsent) {
    PortPresence presence({"com7", "COM9"});
    const struct {
        std::vector<std::string> listed;
        std::vector<std::string> told;
    } steps[] = {
        {{"COM1", "COM9"}, {"COM7-", "COM9+"}},
        {{"COM7", "COM9", "COM2"}, {"COM7+"}},
        {{"COM7"}, {"COM9-"}},
    };
    for (const auto& step : steps) EXPECT_EQ(Told(presence.Update(step.listed)), step.told);
}

}  // namespace
}  // namespace station

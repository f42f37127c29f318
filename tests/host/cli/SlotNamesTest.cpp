/*
 * Checks SlotNamed, which gives the name of the slot whose "location:" or "serial:" selector
 * equals the port's, or nothing when none does.
 */
#include "cli/station/SlotNames.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// A location must match whole, so "1-1.2.1" does not fall in slot A1, and an empty location and
// serial match nothing.
TEST(SlotNames, APortIsTheSlotOfItsLocationOrSerialAndNothingUnknownMatches) {
    const std::vector<station::NamedSlot> slots = {
        {"A1", "location:1-1.2"}, {"A2", "location:1-1.3"}, {"spare", "serial:A10KXY"}};
    auto port = [](std::string location, std::string serial) {
        PortDetails details;
        details.device = "COM9";
        details.location = std::move(location);
        details.serial = std::move(serial);
        return details;
    };
    const struct {
        PortDetails port;
        std::optional<std::string> slot;
    } cases[] = {
        {port("1-1.3", "ZZ"), "A2"},
        {port("2-4", "A10KXY"), "spare"},
        // The file's order decides for a port that two lines match.
        {port("1-1.2", "A10KXY"), "A1"},
        {port("1-1.2.1", ""), std::nullopt},
        {port("", ""), std::nullopt},
    };
    for (const auto& [details, slot] : cases) {
        EXPECT_EQ(SlotNamed(details, slots), slot) << details.location << " " << details.serial;
    }
}

}  // namespace
}  // namespace cli

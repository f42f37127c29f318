/*
 * Checks that ParseSlotsFile turns lines of the form name = "kind:value" into named slots kept in
 * the file's order. It also checks that each malformed input fails with an error that starts with
 * the file name and, where one applies, the line number.
 */
#include "station/SlotsFile.h"

#include <gtest/gtest.h>

namespace station {
namespace {

// The names are not in alphabetical order, so the expected vector proves the file's order is kept;
// the comment line yields no slot.
TEST(SlotsFile, NamesSlotsInTheFilesOrder) {
    std::string error;
    const auto slots = ParseSlotsFile(
        "# the hub on the left bench\n"
        "right = \"location:1-1.3\"\n"
        "left = \"location:1-1.2\"\n"
        "spare_1 = \"serial:A10KXY\"\n",
        "hub.toml", error);
    ASSERT_TRUE(slots) << error;
    std::vector<std::string> read;
    for (const NamedSlot& slot : *slots) read.push_back(slot.name + "=" + slot.selector);
    EXPECT_EQ(read, (std::vector<std::string>{"right=location:1-1.3", "left=location:1-1.2",
                                              "spare_1=serial:A10KXY"}));
}

// Each case pairs bad text with the prefix its error must start with. The cases are a selector
// with no kind, an empty serial, a number, a table header, one selector used twice, a name with a
// space, an empty file and an unterminated string.
TEST(SlotsFile, RefusesWhatNamesNoPortWithTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"a = \"location:1-1\"\nb = \"COM3\"\n", "hub.toml:2: b = \"location:...\""},
        {"a = \"serial:\"\n", "hub.toml:1: a = \"location:...\""},
        {"a = 3\n", "hub.toml:1: a = \"location:...\""},
        {"[a]\nx = \"serial:1\"\n", "hub.toml:1: a = \"location:...\""},
        {"a = \"serial:1\"\nb = \"serial:1\"\n", "hub.toml:2: serial:1 is slot a already"},
        {"\"a b\" = \"serial:1\"\n", "hub.toml:1: a slot's name is"},
        {"", "hub.toml: no slot"},
        {"a = \"serial:1\n", "hub.toml:1: "},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseSlotsFile(c.text, "hub.toml", error)) << c.text;
        // rfind with position 0 returns 0 only when the error begins with the prefix, so longer
        // messages still pass.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

}  // namespace
}  // namespace station

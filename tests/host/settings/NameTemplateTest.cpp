/*
 * Tests parsing and rendering of name templates. NameTemplate::Parse turns a template text into a
 * template, or fills error and returns nothing. A parsed template renders a name from an address
 * string, a sequence number and, optionally, a unit code. The cases fix the field syntax and the
 * exact refusal messages. They also fix the rule that a template is refused when its longest
 * possible expansion is over 40 characters, and how much of those 40 a template leaves for a unit
 * code.
 */
#include <gtest/gtest.h>

#include "settings/NameTemplate.h"

namespace settings {
namespace {

// Address in NNNN:UU:LLLLLL form, 14 characters. As the cases show, {lap} renders its last six hex
// digits and {addr4} its last four.
const char kAddress[] = "0002:5B:12A1B2";

TEST(NameTemplate, RendersEveryField) {
    const struct {
        const char* text;
        int64_t seq;
        const char* name;
        // fields is true when the text holds any field, doubled braces not counted; sequence is
        // true only when it holds {seq} in some form.
        bool fields;
        bool sequence;
    } cases[] = {
        {"Pump-7", 1, "Pump-7", false, false},
        {"Unit-{seq}", 42, "Unit-42", true, true},
        {"Unit-{seq:04}", 42, "Unit-0042", true, true},
        {"Unit-{seq:4}", 999999, "Unit-999999", true, true},  // wider than N: all digits
        {"Unit-{seq:1}", 0, "Unit-0", true, true},
        {"{addr}", 1, "0002:5B:12A1B2", true, false},
        {"Pump {lap}", 1, "Pump 12A1B2", true, false},
        {"P-{addr4}-{seq:2}", 3, "P-A1B2-03", true, true},
        {"{{seq}} }}{{", 1, "{seq} }{", false, false},
        {"{{{seq}}}", 5, "{5}", true, true},
        {"~ !\"#$%&'()*+,-./:;<=>?@[\\]^_`|", 1, "~ !\"#$%&'()*+,-./:;<=>?@[\\]^_`|", false, false},
    };
    // Each case is parsed and rendered, and Text() must give back the template exactly as written,
    // escapes included.
    for (const auto& c : cases) {
        std::string error;
        std::optional<NameTemplate> t = NameTemplate::Parse(c.text, error);
        ASSERT_TRUE(t) << c.text << ": " << error;
        EXPECT_EQ(t->Render(kAddress, c.seq), c.name) << c.text;
        EXPECT_EQ(t->HasFields(), c.fields) << c.text;
        EXPECT_EQ(t->NeedsSequence(), c.sequence) << c.text;
        EXPECT_EQ(t->Text(), c.text);
    }
}

TEST(NameTemplate, RefusesWhatCannotGiveAGoodName) {
    // Each message is matched as a substring, so most cases give only the part that names the
    // fault. Positions count characters from 1: the '{' in "Unit-{seq" is the sixth character.
    const std::pair<std::string, std::string> cases[] = {
        {"Unit-{pin}",
         "name: 'Unit-{pin}': unknown field {pin}; fields: {seq}, {seq:N}, {addr}, "
         "{lap}, {addr4}, {unit}; {{ and }} for braces"},
        {"{SEQ}", "unknown field {SEQ}"},
        {"{}", "unknown field {}"},
        {"{seq:}", "{seq:}: the width is 1 to 40 digits"},
        {"{seq:0}", "{seq:0}: the width"},
        {"{seq:41}", "{seq:41}: the width"},
        {"{seq:x}", "{seq:x}: the width"},
        {"{seq:-4}", "{seq:-4}: the width"},
        {"Unit-{seq", "'{' at character 6 is not closed"},
        {"Unit}", "'}' at character 5 closes no field"},
        {"a{b{seq}", "unknown field {b{seq}"},
        {"", "the name is empty"},
        {"caf\xc3\xa9-{seq}", "character 4 is not printable ASCII"},
        {"tab\t{seq}", "character 4 is not printable ASCII"},
        // The longest expansion counts, not the text or a typical name.
        {"{addr}-{addr}-{addr}", "the longest name it gives has 44 characters; allowed: 1 to 40"},
        {std::string(35, 'x') + "{seq}", "has 41 characters"},
        {std::string(35, 'x') + "{seq:2}", "has 41 characters"},
        {"{seq:40}x", "has 41 characters"},
        {std::string(41, 'x'), "has 41 characters"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(NameTemplate::Parse(text, error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << text << ": " << error;
    }
}

TEST(NameTemplate, AcceptsTheLongestNameThatFits) {
    // Length budget traced from these texts: {seq} without a width counts 6 digits, and so does
    // {seq:N} for N up to 6. So 34 x's plus {seq} is 40 and accepted, while 35 gives 41; {seq:40}
    // counts 40.
    const std::string texts[] = {
        std::string(34, 'x') + "{seq}", std::string(34, 'x') + "{seq:6}", "{seq:40}",
        "{addr}-{addr}-{addr4}-{lap}",  // 14 + 1 + 14 + 1 + 4 + 1 + 6 = 41
    };
    std::string error;
    EXPECT_TRUE(NameTemplate::Parse(texts[0], error)) << error;
    EXPECT_TRUE(NameTemplate::Parse(texts[1], error)) << error;
    std::optional<NameTemplate> wide = NameTemplate::Parse(texts[2], error);
    ASSERT_TRUE(wide) << error;
    // A width of 40 pads the number seven with 39 zeros in front of the digit.
    EXPECT_EQ(wide->Render(kAddress, 7), std::string(39, '0') + "7");
    EXPECT_FALSE(NameTemplate::Parse(texts[3], error));
    // The same as texts[3] with {lap} swapped for {addr4}: 14 + 1 + 14 + 1 + 4 + 1 + 4 = 39, which
    // fits.
    EXPECT_TRUE(NameTemplate::Parse("{addr}-{addr}-{addr4}-{addr4}", error)) << error;
}

// A unit's code is checked when it is scanned, against the room the rest
// of the template leaves it.
TEST(NameTemplate, TheUnitFieldLeavesTheCodeTheRoomTheRestDoesNot) {
    // room is 40 minus the longest expansion of everything else, shared among the {unit} fields
    // and rounded down: for "{unit}/{unit}", (40 - 1) / 2 = 19.
    const struct {
        std::string text;
        size_t room;
    } cases[] = {
        {"Pump", 0},
        {"{unit}", 40},
        {"U-{unit}-{seq:04}", 31},  // "U-", "-" and 6 digits at most
        {"{unit}/{unit}", 19},
        {std::string(39, 'x') + "{unit}", 1},
    };
    for (const auto& c : cases) {
        std::string error;
        std::optional<NameTemplate> t = NameTemplate::Parse(c.text, error);
        ASSERT_TRUE(t) << c.text << ": " << error;
        EXPECT_EQ(t->UnitRoom(), c.room) << c.text;
        EXPECT_EQ(t->NeedsUnit(), c.room > 0) << c.text;
        // A code exactly as long as the room must still render within 40 characters.
        EXPECT_EQ(t->Render(kAddress, 7, std::string(c.room, 'u')).size() <= 40, true) << c.text;
    }
    std::string error;
    std::optional<NameTemplate> t = NameTemplate::Parse("U-{unit}-{addr4}", error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->Render(kAddress, 1, "SN-0042"), "U-SN-0042-A1B2");
    // Forty literal characters leave no room, so even a one-character code overflows and the parse
    // fails.
    EXPECT_FALSE(NameTemplate::Parse(std::string(40, 'x') + "{unit}", error));
    EXPECT_NE(error.find("41 characters with a unit code of one"), std::string::npos) << error;
}

}  // namespace
}  // namespace settings

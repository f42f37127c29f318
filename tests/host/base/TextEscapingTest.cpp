/*
 * Runs each test text through four escaping functions and compares each result. TerminalText
 * writes control bytes and non-ASCII bytes as uppercase \xHH. QuotedTerminalText does the same
 * inside quotes and also escapes '"' and '\'. LabelText turns each such byte into '?'. CsvField
 * quotes fields that hold quotes, commas, line breaks or a leading space, and puts an apostrophe
 * before a leading '=' or '-'. Join and the UTC formatting helpers are checked as well.
 */
#include <gtest/gtest.h>

#include "base/Join.h"
#include "base/TextEscaping.h"
#include "base/UtcTime.h"

namespace base {
namespace {

// One hostile text through every purpose: what each one lets through.
TEST(TextEscaping, EachPurposeHasItsRule) {
    const struct {
        std::string text;
        std::string terminal;
        std::string quoted;
        std::string label;
        std::string csv;
    } cases[] = {
        {"Pump-7", "Pump-7", "\"Pump-7\"", "Pump-7", "Pump-7"},
        {"\x1b[2J", "\\x1B[2J", "\"\\x1B[2J\"", "?[2J", "\x1b[2J"},
        {"caf\xc3\xa9", "caf\\xC3\\xA9", "\"caf\\xC3\\xA9\"", "caf??", "caf\xc3\xa9"},
        {"a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c", "\"a\"\"b\\c\""},
        {"one\r\ntwo", "one\\x0D\\x0Atwo", "\"one\\x0D\\x0Atwo\"", "one??two", "\"one\r\ntwo\""},
        {"=1+2", "=1+2", "\"=1+2\"", "=1+2", "'=1+2"},
        {"-x, y", "-x, y", "\"-x, y\"", "-x, y", "\"'-x, y\""},
        {" lead", " lead", "\" lead\"", " lead", "\" lead\""},
        {"\x7f", "\\x7F", "\"\\x7F\"", "?", "\x7f"},
        {"", "", "\"\"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalText(c.text), c.terminal) << c.text;
        EXPECT_EQ(QuotedTerminalText(c.text), c.quoted) << c.text;
        EXPECT_EQ(LabelText(c.text), c.label) << c.text;
        EXPECT_EQ(CsvField(c.text), c.csv) << c.text;
    }
    // An empty last field still gets its separator, so the row ends with a comma.
    EXPECT_EQ(CsvRow({"a", "b,c", ""}), "a,\"b,c\",");
}

TEST(TextEscaping, JoinAndUtcTime) {
    EXPECT_EQ(Join({}, ", "), "");
    EXPECT_EQ(Join({"name"}, ", "), "name");
    EXPECT_EQ(Join({"name", "pin", "baud"}, " "), "name pin baud");
    // UtcAt gives the same instant in two forms: iso with separators, and compact without them.
    // UtcDate gives only the date part.
    EXPECT_EQ(UtcAt(1797500000).iso, "2026-12-17T09:33:20Z");
    EXPECT_EQ(UtcAt(1797500000).compact, "20261217T093320Z");
    EXPECT_EQ(UtcDate(1797500000), "2026-12-17");
}

}  // namespace
}  // namespace base

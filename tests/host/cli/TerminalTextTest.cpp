/*
 * Tests the terminal helpers. Printable swaps bytes a terminal could act on for '?'. CutToWidth
 * keeps a line's start and PathTail its end within a column count. Columns measures the cut
 * result.
 */
#include "cli/output/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace cli {
namespace {

// Each byte of a control character, a C1 code, or an invalid, overlong, surrogate or cut UTF-8
// sequence becomes one '?', so a two-byte C1 code turns into two. Valid non-ASCII text passes
// unchanged.
TEST(TerminalTextTest, WhatATerminalWouldActOnIsShownAsAQuestionMark) {
    struct Case {
        std::string text, shown;
    };
    for (const Case& c : {
             Case{"A1 \u2014 Pr\u00fcfplatz", "A1 \u2014 Pr\u00fcfplatz"},
             Case{"slot\x1b[2J\r\n\t\x7f", "slot?[2J????"},
             Case{"\xc2\x9b"
                  "31m",
                  "?"
                  "?"
                  "31m"},  // C1 CSI
             Case{"\xff\xc3(\xe2\x82",
                  "?"
                  "?("
                  "??"},                             // no UTF-8, cut sequences
             Case{"\xc0\xaf\xed\xa0\x80", "?????"},  // overlong, surrogate
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Printable(c.text), c.shown);
    }
}

// Each code point counts as one column and the ellipsis takes one: "abcdef" in 4 gives "abc…" and
// "…def", width 1 leaves only the ellipsis, and width 0 leaves nothing.
TEST(TerminalTextTest, LinesAreCutToTheirColumnsAndPathsKeepTheirEnd) {
    struct Case {
        std::string text;
        size_t width;
        std::string cut, tail;
    };
    for (const Case& c : {
             Case{"abcdef", 6, "abcdef", "abcdef"},
             Case{"abcdef", 4, "abc\u2026", "\u2026def"},
             Case{"/l/\u00e4\u00f6\u00fc.txt", 5, "/l/\u00e4\u2026", "\u2026.txt"},
             Case{"\u00e4\u00f6\u00fc", 3, "\u00e4\u00f6\u00fc", "\u00e4\u00f6\u00fc"},
             Case{"abc", 1, "\u2026", "\u2026"},
             Case{"abc", 0, "", ""},
         }) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        EXPECT_EQ(CutToWidth(c.text, c.width), c.cut);
        EXPECT_EQ(PathTail(c.text, c.width), c.tail);
        EXPECT_LE(Columns(CutToWidth(c.text, c.width)), c.width);
    }
}

}  // namespace
}  // namespace cli

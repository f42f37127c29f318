/*
 * Checks QuoteArgument, which wraps one argument for the Windows command-line parser when it is
 * empty or holds a space, a tab or a quote, and WindowsCommandLine, which joins a program and its
 * arguments into one line or refuses them and sets an error.
 */
#include "programs/WindowsCommandLine.h"

#include <gtest/gtest.h>

namespace programs {
namespace {

// What CommandLineToArgvW reads back is checked under Wine; here the exact
// text, where the rules leave one answer.
TEST(WindowsCommandLine, QuotesOnlyWhatTheParserWouldSplitOrEat) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\labels\\", "C:\\labels\\"},
        {"C:\\my labels\\", "\"C:\\my labels\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a\\\\b c", "\"a\\\\b c\""},
        {"&|^<>%!", "&|^<>%!"},
        {"x & y", "\"x & y\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, TheProgramIsQuotedWithoutEscapesAndNeverHoldsAQuote) {
    std::string error;
    EXPECT_EQ(WindowsCommandLine({"print.exe", "a b", "c"}, error), "print.exe \"a b\" c");
    EXPECT_EQ(WindowsCommandLine({"C:\\Program Files\\lp\\lp.exe", "x"}, error),
              "\"C:\\Program Files\\lp\\lp.exe\" x");
    // The program is never escaped, so its trailing backslash stays single. An empty list, an
    // empty program and a quote in the program's name are each refused with an error.
    EXPECT_EQ(WindowsCommandLine({"C:\\tools\\"}, error), "C:\\tools\\");
    for (const std::vector<std::string>& refused :
         std::vector<std::vector<std::string>>{{}, {""}, {"lp\"x.exe"}}) {
        error.clear();
        EXPECT_FALSE(WindowsCommandLine(refused, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace programs

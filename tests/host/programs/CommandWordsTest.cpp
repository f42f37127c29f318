// A command's text into its words: what groups, what is only a character.
#include "programs/CommandWords.h"

#include <gtest/gtest.h>

namespace programs {
namespace {

TEST(CommandWords, SplitsTheCommandAsWordsAndNothingMore) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"lp -d zebra", {"lp", "-d", "zebra"}},
        {"  lp\t-o 'fit to page' \"a \\\"b\\\"\"  ", {"lp", "-o", "fit to page", "a \"b\""}},
        {"print\\ label $HOME;rm *", {"print label", "$HOME;rm", "*"}},
        {"x ''", {"x", ""}},
    };
    std::string error;
    for (const auto& [text, words] : cases) EXPECT_EQ(SplitCommand(text, error), words) << text;
    EXPECT_FALSE(SplitCommand("lp 'open", error));
    EXPECT_EQ(error, "the quote ' is not closed");
    // Only whitespace counts as empty, while a quoted empty word, as in x '', is kept.
    EXPECT_FALSE(SplitCommand("   ", error));
    EXPECT_EQ(error, "the command is empty");
}

// With CommandSyntax::Windows a backslash stays itself, so paths and \\server names come through
// whole. Single quotes still group: 'dir\' ends at the quote and gives dir\.
TEST(CommandWords, OnWindowsABackslashIsABackslashButBeforeAQuoteInQuotes) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"C:\\Tools\\print.exe /q", {"C:\\Tools\\print.exe", "/q"}},
        {"\"C:\\Program Files\\Print\\print.exe\" \"a \\\"b\\\"\"",
         {"C:\\Program Files\\Print\\print.exe", "a \"b\""}},
        {"\\\\server\\share\\p.exe 'dir\\' x&y", {"\\\\server\\share\\p.exe", "dir\\", "x&y"}},
    };
    std::string error;
    for (const auto& [text, words] : cases) {
        EXPECT_EQ(SplitCommand(text, error, CommandSyntax::Windows), words) << text;
    }
}

}  // namespace
}  // namespace programs

/*
 * Checks OperatorNameProblem against a table of names. It returns no value for a name it takes,
 * and otherwise a text that each case matches by substring. The cases cover the 64-byte limit,
 * ASCII and C1 control characters, and malformed UTF-8 such as truncated, overlong, surrogate and
 * out-of-range sequences, while multibyte letters and characters beyond the basic plane are taken.
 */
#include "station/OperatorName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OperatorName, TakesTextAndRefusesWhatARowOrATerminalCannotHold) {
    struct Case {
        std::string name;
        const char* problem;  // nullptr: taken
    };
    // The limit counts bytes, not characters: 64 'a' bytes pass and 65 fail with a message naming
    // both numbers.
    const Case cases[] = {
        {"", nullptr},
        {"Ana", nullptr},
        {"Zoë Müller-Łukasz", nullptr},
        {"\xE6\x9D\x8E\xE9\x9B\xB7", nullptr},  // two CJK characters
        {"\xF0\x9F\x99\x82", nullptr},          // beyond the basic plane
        {std::string(64, 'a'), nullptr},
        {std::string(65, 'a'), "65 bytes, at most 64"},
        {"Ana\x1b[2J", "control character"},
        {"Ana\x7f", "control character"},
        {"Ana\xC2\x9B"
         "2J",
         "control character"},              // C1 CSI
        {"Ana\xE9", "not UTF-8"},           // Latin-1, cut short
        {"Ana\xE9x", "not UTF-8"},          // no continuation
        {"\xC0\xAF", "not UTF-8"},          // overlong
        {"\xED\xA0\x80", "not UTF-8"},      // a surrogate
        {"\xF4\x90\x80\x80", "not UTF-8"},  // beyond U+10FFFF
        {"\x80", "not UTF-8"},              // a continuation alone
    };
    for (const Case& c : cases) {
        const std::optional<std::string> problem = station::OperatorNameProblem(c.name);
        if (c.problem == nullptr) {
            // The streamed text is evaluated only when the expectation fails, that is when problem
            // holds a value, so *problem is read only then.
            EXPECT_FALSE(problem) << c.name << ": " << *problem;
        } else {
            ASSERT_TRUE(problem) << c.name;
            // A substring match lets the full message carry more detail than the case names.
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

}  // namespace

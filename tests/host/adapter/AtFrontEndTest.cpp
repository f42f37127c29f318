/*
 * Feeds byte chunks to AtFrontEnd and checks that Feed returns true only for the chunk that
 * completes an exact, case-sensitive AT+BTI1 followed by CR. When it does, linkStart gives the
 * index in that final chunk where link bytes begin. Text before the command, such as a greeting or
 * stray AT fragments, does not stop the match.
 */
#include "adapter/AtFrontEnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adapter {
namespace {

TEST(AtFrontEndTest, FindsTheSwitchCommandAnywhereAndWhereLinkBytesStart) {
    const struct {
        std::vector<std::string> chunks;
        bool switches;
        // One NUL directly after the CR is taken with the command, so AT+BTI1\r\0 gives 9 while
        // AT+BTI1\r gives 8. With chunks the index counts inside the last chunk, so a final chunk
        // of \r\0 gives 2.
        size_t linkStart;  // in the last chunk
    } cases[] = {
        {{std::string("AT+BTI1\r\0", 9)}, true, 9},
        {{"AT+BTI1\r"}, true, 8},
        {{std::string("AT+BTI1\r\0\xC0", 10)}, true, 9},
        {{"AT+BTI1\r\xC0"}, true, 8},
        {{std::string("hello\r\nAAT+AT+BTI1\r\0", 20)}, true, 20},
        {{"AT+B", "TI1", std::string("\r\0", 2)}, true, 2},
        {{"AT+BTI1", "\r"}, true, 1},
        {{"AT+BTI2\r"}, false, 0},
        {{"at+bti1\r"}, false, 0},
        {{"AT+BTI1\n"}, false, 0},
        {{"AT+BT\rI1\r"}, false, 0},
        {{"AT+BTI", "x1\r"}, false, 0},
        {{std::string("AT+BTI1\0\r", 9)}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunks.front());
        AtFrontEnd frontEnd;
        bool switched = false;
        size_t linkStart = 0;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const std::string& chunk = c.chunks[i];
            const bool now = frontEnd.Feed(reinterpret_cast<const uint8_t*>(chunk.data()),
                                           chunk.size(), linkStart);
            // Every case ends its command in the last chunk, so a true result on an earlier chunk
            // means the match fired too soon.
            EXPECT_TRUE(!now || i + 1 == c.chunks.size()) << "switched early";
            switched = switched || now;
        }
        EXPECT_EQ(switched, c.switches);
        if (c.switches) {
            EXPECT_EQ(linkStart, c.linkStart);
        }
    }
}

TEST(AtFrontEndTest, DataOfAnyLengthNeverSwitchesUntilTheCommandComes) {
    AtFrontEnd frontEnd;
    std::vector<uint8_t> data(100000);
    // The seven command letters are repeated with no CR anywhere, so 100000 bytes must not switch,
    // and the full command sent afterwards must still be recognised.
    for (size_t i = 0; i < data.size(); ++i) data[i] = "AT+BTI1"[i % 7];  // never a CR
    size_t linkStart = 0;
    EXPECT_FALSE(frontEnd.Feed(data.data(), data.size(), linkStart));
    const uint8_t command[] = {'A', 'T', '+', 'B', 'T', 'I', '1', '\r'};
    EXPECT_TRUE(frontEnd.Feed(command, sizeof command, linkStart));
}

}  // namespace
}  // namespace adapter

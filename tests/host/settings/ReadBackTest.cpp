/*
 * Tests ReadBackText, which compares the words a key reads back with the words written to it and
 * describes, in the setting's own terms, each setting of that key whose value differs. It gives an
 * empty string for the PIN key and for a key that drives no setting.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/KeyMap.h"
#include "settings/ReadBack.h"

namespace settings {
namespace {

keytext::Words WordsOf(const std::string& text) {
    return keytext::Words(text.begin(), text.end());
}

TEST(ReadBackText, SaysWhatEachSettingReadsBackInItsOwnWords) {
    const struct {
        const char* name;
        uint16_t key;
        keytext::Words back;
        keytext::Words written;
        std::string told;
    } cases[] = {
        {"a name", KEY_DEVICE_NAME, WordsOf("Wireless 2.4G"), WordsOf("Unit-0003"),
         "the name reads back \"Wireless 2.4G\" instead of \"Unit-0003\""},
        {"a name with a byte no terminal shows", KEY_DEVICE_NAME, WordsOf("Pump\x1b"),
         WordsOf("Pump-7"), "the name reads back \"Pump\\x1b\" instead of \"Pump-7\""},
        {"two settings of one key",
         KEY_UART_FORMAT,
         {39, 0, 0},
         {472, 2, 0},
         "the baud reads back 9600 instead of 115200; the parity reads back none instead of "
         "even"},
        {"the PIN", KEY_PIN_CODE, WordsOf("1234"), WordsOf("9876"), ""},
        {"a key of no setting", 0x0300, {1}, {2}, ""},
    };
    // Stop bits are 0 in both UART format lists, so only baud and parity are named; a byte a
    // terminal cannot show appears as a \x escape.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadBackText(c.key, c.back, c.written), c.told);
    }
}

}  // namespace
}  // namespace settings

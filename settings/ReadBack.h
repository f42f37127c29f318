// What a key that reads back other words than were written means to a person.
#pragma once

#include <stdint.h>

#include <string>

#include "keytext/KeyWords.h"

namespace settings {

// Each setting the key holds whose value differs, as `read` shows values:
// "the name reads back "Wireless 2.4G" instead of "Unit-0003"", "the baud
// reads back 9600 instead of 38400", joined by "; ". Empty when no setting
// tells the difference (a key of no setting, bits the settings ignore) and
// for the PIN, whose text is never shown.
std::string ReadBackText(uint16_t key, const keytext::Words& back, const keytext::Words& written);

}  // namespace settings

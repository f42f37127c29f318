// The chip's text form of keys, one key a line:
//   // comment
//   &0299 = 483e
//   &0294 =            (a value of no words)
// Keys and words are 1 to 4 hexadecimal digits, either case.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "keytext/KeyWords.h"

namespace keytext {

// The chip keeps values of up to this many words.
constexpr size_t KEY_TEXT_MAX_WORDS = 255;

struct KeyTextEntry {
    uint16_t key = 0;
    Words words;
    size_t line = 0;  // from 1
};

// Parses the whole text; entries keep the file's order. A malformed line,
// a duplicated key or a value of more than KEY_TEXT_MAX_WORDS words is an
// error "<fileName>:<line>: <what is wrong>".
bool ParseKeyText(const std::string& text, const std::string& fileName,
                  std::vector<KeyTextEntry>& entries, std::string& error);

// 1 to 4 hexadecimal digits, either case, and nothing else: a key or a
// word as the text form and raw key commands write them.
bool ParseHexWord(const std::string& text, uint16_t& word);

// "&0293 = 0057 0069", lower-case four-digit hexadecimal, no newline.
std::string FormatKeyLine(uint16_t key, const Words& words);
// "&0293"
std::string FormatKeyName(uint16_t key);

}  // namespace keytext

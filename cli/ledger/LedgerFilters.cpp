/*
 * Checks ledger filters as typed and puts them in stored form: addresses in upper-case hex with
 * their colons, times as full UTC stamps with seconds and a Z. Each returns nullopt for rejected
 * text and empty for empty text, so callers can tell no filter from a bad one.
 */
#include "cli/ledger/LedgerFilters.h"

#include <cctype>
#include <cstdio>

namespace cli {
namespace {

bool Digits(const std::string& text, size_t at, size_t count, int low, int high, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    return value >= low && value <= high;
}

}  // namespace

std::optional<std::string> NormalLedgerAddress(const std::string& text) {
    if (text.empty()) return text;
    // The shape is four hex digits, colon, two, colon, six: fourteen characters in all.
    if (text.size() != 14 || text[4] != ':' || text[7] != ':') return std::nullopt;
    std::string address = text;
    for (size_t i = 0; i < address.size(); ++i) {
        if (i == 4 || i == 7) continue;
        if (!std::isxdigit(static_cast<unsigned char>(address[i]))) return std::nullopt;
        address[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(address[i])));
    }
    return address;
}

std::optional<std::string> NormalLedgerTime(const std::string& text) {
    if (text.empty()) return text;
    std::string t = text;
    if (t.back() == 'Z' || t.back() == 'z') t.pop_back();
    // hour, minute and second start at 0, so a date alone becomes midnight, e.g. "2026-12-17"
    // gives "2026-12-17T00:00:00Z".
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!Digits(t, 0, 4, 1970, 9999, year) || t.size() < 10 || t[4] != '-' || t[7] != '-' ||
        !Digits(t, 5, 2, 1, 12, month) || !Digits(t, 8, 2, 1, 31, day)) {
        return std::nullopt;
    }
    if (t.size() > 10) {
        if ((t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t.size() < 16 || t[13] != ':' ||
            !Digits(t, 11, 2, 0, 23, hour) || !Digits(t, 14, 2, 0, 59, minute)) {
            return std::nullopt;
        }
        // After the minutes only ":SS" may follow, making the text exactly 19 characters.
        if (t.size() > 16 && (t.size() != 19 || t[16] != ':' || !Digits(t, 17, 2, 0, 59, second))) {
            return std::nullopt;
        }
    }
    char normal[32];
    snprintf(normal, sizeof normal, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour,
             minute, second);
    return std::string(normal);
}

}  // namespace cli

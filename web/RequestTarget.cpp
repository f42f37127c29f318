/*
 * Splits a raw request target into a percent-decoded path and a list of decoded query pairs.
 * ParseRequestTarget first strips the scheme and authority of an absolute-form target, then cuts
 * the path from the query at the first ?. It decodes the path with Decode and splits the query on
 * & and =, decoding each part with + taken as a space.
 */
#include "web/RequestTarget.h"

namespace web {

namespace {

// Gives the value of one hex digit in either case, and -1 for any other character, which Decode
// treats as a broken escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(std::string_view text, bool plusIsSpace) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A % needs two characters after it: "A%201" gives "A 1", while "%G1" or a trailing "%4"
        // stay as written.
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        // + turns into a space only in the query, so a path keeps its +.
        decoded += plusIsSpace && c == '+' ? ' ' : c;
    }
    return decoded;
}

}  // namespace

bool ParseRequestTarget(std::string_view raw, RequestTarget& target) {
    std::string_view rest = raw;
    const size_t scheme = rest.find("://");
    if (!rest.empty() && rest.front() != '/' && scheme != std::string_view::npos &&
        rest.find_first_of("/?") > scheme) {
        rest.remove_prefix(scheme + 3);
        const size_t path = rest.find_first_of("/?");
        rest = path == std::string_view::npos ? std::string_view("/") : rest.substr(path);
        if (rest.front() == '?') return false;
    }
    // * and any other target not starting with / fail here, and target is left unchanged on
    // failure.
    if (rest.empty() || rest.front() != '/') return false;
    const size_t mark = rest.find('?');
    RequestTarget result;
    result.path = Decode(rest.substr(0, mark), false);
    if (mark != std::string_view::npos) {
        std::string_view query = rest.substr(mark + 1);
        while (!query.empty()) {
            const size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            // Empty pieces are skipped, and a name without = gets an empty value: a=1&&b gives
            // (a,1) and (b,"").
            if (!pair.empty()) {
                const size_t equals = pair.find('=');
                result.query.emplace_back(Decode(pair.substr(0, equals), true),
                                          equals == std::string_view::npos
                                              ? std::string()
                                              : Decode(pair.substr(equals + 1), true));
            }
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    target = std::move(result);
    return true;
}

}  // namespace web

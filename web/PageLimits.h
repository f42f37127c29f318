// What the operator's page refuses, whichever server backend serves it:
// each bound a short refusal or a closed connection, never a buffer that
// grows with what a client sends.
#pragma once

#include <stddef.h>

#include <chrono>
#include <string>

namespace web {

struct PageLimits {
    // Request line and headers of one connection, and its buffers, must
    // fit here: a browser's request to the page is under 2 KiB, so this
    // leaves room for what a proxy adds while a flood of header lines is
    // cut off at a few KiB rather than held.
    static constexpr size_t kConnectionMemory = 16 * 1024;
    // The longest request target: the longest the page itself asks for is
    // a retry of a slot named by a /dev/serial/by-path path, a few hundred
    // characters once encoded.
    static constexpr size_t kMaxTargetLength = 2048;
    // The body of a scan or an operator's name: a small JSON object. No
    // other request takes one.
    static constexpr size_t kMaxBody = 1024;
    // Every connection is a thread: 16 event streams and the plain
    // requests of a line's few screens fit many times over.
    static constexpr unsigned kMaxConnections = 64;
    // A browser opens at most 6 connections to one server; this lets two
    // or three tabs on one tablet share it, while one address alone can
    // never take every connection.
    static constexpr unsigned kMaxConnectionsPerAddress = 16;
    // Longer than a stream's keep-alive, short enough that an idle or slow
    // client's place is soon free again.
    static constexpr std::chrono::seconds kIdle{10};
    // A stream quiet this long gets a comment line, so a page that went
    // away is noticed by the failed write and its place freed.
    static constexpr std::chrono::seconds kKeepAlive{5};
    // A long poll is answered after this long with no event, before
    // proxies and browsers give up on a quiet request (about 30 s and up).
    static constexpr std::chrono::seconds kLongPollWait{25};
};

// The bounds in a sentence, for --help and the page's error messages.
inline std::string PageLimitsText() {
    return "refuses request bodies (but a scan's or a name's, up to " +
           std::to_string(PageLimits::kMaxBody) + " bytes), addresses over " +
           std::to_string(PageLimits::kMaxTargetLength) + " bytes, headers over " +
           std::to_string(PageLimits::kConnectionMemory / 1024) + " KiB, more than " +
           std::to_string(PageLimits::kMaxConnections) + " connections (" +
           std::to_string(PageLimits::kMaxConnectionsPerAddress) +
           " from one address) and connections idle for " +
           std::to_string(PageLimits::kIdle.count()) + " s";
}

}  // namespace web

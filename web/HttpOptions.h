// --http ADDR:PORT and --http-token-file FILE, checked before the station
// opens anything.
#pragma once

#include <chrono>
#include <string>

#include "web/PageLimits.h"

namespace web {

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 0;       // 0: any free port
    std::string token;  // empty: no token (loopback only)
    // A long poll with no event is answered with [] after this long.
    std::chrono::milliseconds longPollWait{PageLimits::kLongPollWait};
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

// ADDR:PORT, [V6ADDR]:PORT, :PORT or PORT; then the token, which any
// address but a loopback one needs. False, with a message, on bad input.
bool ResolveHttpOptions(const std::string& address, const std::string& tokenFile,
                        HttpOptions& options, std::string& error);

// What to run when Windows refuses this user the address (no URL
// reservation): the reservation of the address with port, which is the
// one asked for or, for --http 0, the one the system picked.
std::string UrlReservationMissing(const HttpOptions& options, int port);

// The file's first line, at least 16 characters, from a regular file no
// one but its owner may read or write.
bool ReadTokenFile(const std::string& path, std::string& token, std::string& error);

}  // namespace web

/*
 * Turns the --http address and --http-token-file path into HttpOptions, and words the message for
 * a missing Windows URL reservation. ResolveHttpOptions splits the address into host and port and
 * checks them with ParsePort and IsIpLiteral. It then reads the token through ReadTokenFile or,
 * with no token file, requires IsLoopbackHost to accept the host. The caller's options change only
 * when every check passes; otherwise error holds one message.
 */
#include "web/HttpOptions.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cctype>

#include "web/OwnerOnlyFile.h"

namespace web {

namespace {

constexpr size_t kMinTokenLength = 16;
constexpr size_t kMaxTokenFileSize = 4096;

bool ParsePort(const std::string& text, int& port) {
    // At most five digits keeps value at 99999 or less, so it cannot overflow before the range
    // check; "080" gives 80, while "" and "+80" fail.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

bool IsIpLiteral(const std::string& host) {
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    struct in_addr v4;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return false;
}

bool ResolveHttpOptions(const std::string& address, const std::string& tokenFile,
                        HttpOptions& options, std::string& error) {
    HttpOptions result;
    std::string host;
    std::string port;
    // "[::1]:8080" gives host "::1" and port "8080"; "[::1]" alone fails, as a colon must follow
    // the bracket.
    if (!address.empty() && address.front() == '[') {
        size_t close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() ||
            address[close + 1] != ':') {
            error = "--http: expected [ADDRESS]:PORT, got \"" + address + "\"";
            return false;
        }
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
    } else {
        // The last colon splits the address: "8080" and ":8080" leave the host empty, so the
        // default host stays; "::1:80" is refused below.
        size_t colon = address.rfind(':');
        if (colon == std::string::npos) {
            port = address;
        } else {
            host = address.substr(0, colon);
            port = address.substr(colon + 1);
            if (host.find(':') != std::string::npos) {
                error = "--http: write an IPv6 address in brackets: [ADDRESS]:PORT";
                return false;
            }
        }
    }
    if (!ParsePort(port, result.port)) {
        error = "--http: the port must be a number from 0 to 65535, got \"" + port + "\"";
        return false;
    }
    if (!host.empty()) {
        if (host != "localhost" && !IsIpLiteral(host)) {
            error = "--http: the address must be an IP address, got \"" + host + "\"";
            return false;
        }
        result.host = host == "localhost" ? "127.0.0.1" : host;
    }
    if (!tokenFile.empty()) {
        if (!ReadTokenFile(tokenFile, result.token, error)) return false;
    } else if (!IsLoopbackHost(result.host)) {
        error = "--http " + address +
                ": an address other than the loopback one needs --http-token-file FILE";
        return false;
    }
    options = result;
    return true;
}

std::string UrlReservationMissing(const HttpOptions& options, int port) {
    const bool v6 = options.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options.host + "]" : options.host;
    const std::string urlHost = options.host == "0.0.0.0" || options.host == "::" ? "+" : host;
    const std::string reserve =
        " once, from a console run as administrator: netsh http add urlacl url=http://" + urlHost +
        ":";
    if (options.port == 0) {
        return "--http " + host +
               ":0: this user may not serve a port the system picks; give one with --http " + host +
               ":PORT and reserve it" + reserve + "PORT/ user=%USERNAME%";
    }
    return "--http " + host + ":" + std::to_string(port) +
           ": this user may not serve that address yet; reserve it" + reserve +
           std::to_string(port) + "/ user=%USERNAME%";
}

bool ReadTokenFile(const std::string& path, std::string& token, std::string& error) {
    const std::string prefix = "--http-token-file " + path + ": ";
    std::string text;
    if (!ReadOwnerOnlyFile(path, kMaxTokenFileSize, text, error)) {
        error = prefix + error;
        return false;
    }
    // Only the first line counts; with no line break, find gives npos and all the text stays. The
    // \r of a CRLF ending is dropped next.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7e) {
            error = prefix + "the token must be printable characters without spaces";
            return false;
        }
    }
    if (text.size() < kMinTokenLength) {
        error = prefix + "the token must have at least 16 characters";
        return false;
    }
    // token is written only after every check passes.
    token = text;
    return true;
}

}  // namespace web

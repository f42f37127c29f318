/*
 * Each check works on header text alone. Access is granted by a matching bearer token, by a Host
 * that names a loopback address, and by an Origin that is either absent or equal to the page's
 * own.
 */
#include "web/Access.h"

#include "web/HttpOptions.h"

namespace web {

bool SecretsEqual(const std::string& given, const std::string& secret) {
    // A length mismatch is recorded, but the loop still runs over every byte of given, wrapping
    // the secret's index so it never reads past its end. For example, given "abc" and secret "ab"
    // gives a difference of 1, so the result is false. An empty secret never matches.
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i) {
        unsigned char expected =
            secret.empty() ? 0 : static_cast<unsigned char>(secret[i % secret.size()]);
        difference |= static_cast<unsigned char>(given[i]) ^ expected;
    }
    return difference == 0 && !secret.empty();
}

bool BearerMatches(const std::string& authorization, const std::string& token) {
    const std::string scheme = "Bearer ";
    // The scheme must be "Bearer " exactly as written, with one space. The rest of the header is
    // the token.
    if (authorization.compare(0, scheme.size(), scheme) != 0) return false;
    return SecretsEqual(authorization.substr(scheme.size()), token);
}

// "[::1]:8080" becomes "::1", and "localhost:80" becomes "localhost". An opening bracket with no
// closing bracket is refused.
bool HostIsLoopback(const std::string& hostHeader) {
    std::string host = hostHeader;
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) return false;
        host = host.substr(1, close - 1);
    } else {
        size_t colon = host.rfind(':');
        if (colon != std::string::npos) host = host.substr(0, colon);
    }
    return IsLoopbackHost(host);
}

bool OriginAllowed(const std::string& origin, const std::string& hostHeader) {
    if (origin.empty()) return true;
    return !hostHeader.empty() && origin == "http://" + hostHeader;
}

}  // namespace web

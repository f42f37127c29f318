#include "ledger/ServerUri.h"

#include <libpq-fe.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace ledger {

namespace {

// The passwords a URI may carry as written, before any decoding: in the
// user part (user:password@) and as password=... parameters.
std::vector<std::string> PasswordsIn(const std::string& uri) {
    std::vector<std::string> secrets;
    const size_t scheme = uri.find("://");
    const size_t at = uri.find('@');
    if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
        const std::string userInfo = uri.substr(scheme + 3, at - scheme - 3);
        const size_t colon = userInfo.find(':');
        if (colon != std::string::npos) secrets.push_back(userInfo.substr(colon + 1));
    }
    const size_t query = uri.find('?');
    for (size_t start = query; start != std::string::npos && start < uri.size();) {
        ++start;
        const size_t end = std::min(uri.find('&', start), uri.size());
        const std::string parameter = uri.substr(start, end - start);
        if (parameter.rfind("password=", 0) == 0) secrets.push_back(parameter.substr(9));
        start = end;
    }
    return secrets;
}

// libpq checks these numbers only as it connects, where a bad one reads
// like a server that did not answer: they are checked here first.
bool WholeNumbers(const std::string& keyword, const std::string& value) {
    static const char* const numeric[] = {"port",
                                          "connect_timeout",
                                          "keepalives",
                                          "keepalives_idle",
                                          "keepalives_interval",
                                          "keepalives_count",
                                          "tcp_user_timeout"};
    if (value.empty() ||
        std::find(std::begin(numeric), std::end(numeric), keyword) == std::end(numeric)) {
        return true;
    }
    // A port per host, separated by commas; an empty one is the default.
    bool digits = false;
    for (const char c : value + ",") {
        if (c == ',') {
            if (!digits && keyword != "port") return false;
            digits = false;
        } else if (c >= '0' && c <= '9') {
            digits = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

ServerTarget ParseServerUri(const std::string& uri) {
    ServerTarget target;
    char* message = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(uri.c_str(), &message), PQconninfoFree);
    if (!options) {
        // libpq's parse errors name the offending part, not the password,
        // but a malformed URI may still carry one: scrub what we can see.
        target.reason = message ? message : "out of memory";
        PQfreemem(message);
        while (!target.reason.empty() &&
               (target.reason.back() == '\n' || target.reason.back() == ' ')) {
            target.reason.pop_back();
        }
        for (const std::string& secret : PasswordsIn(uri)) {
            target.reason = Scrubbed(target.reason, secret);
        }
        return target;
    }
    std::string user, host, port, database;
    for (PQconninfoOption* option = options.get(); option->keyword; ++option) {
        const std::string keyword = option->keyword;
        const std::string value = option->val ? option->val : "";
        if (keyword == "password" && !value.empty()) target.hasPassword = true;
        if (keyword == "user") user = value;
        if (keyword == "host") host = value;
        if (keyword == "hostaddr" && host.empty()) host = value;
        if (keyword == "port") port = value;
        if (keyword == "dbname") database = value;
        if (!WholeNumbers(keyword, value)) {
            target.reason =
                "invalid integer value \"" + value + "\" for connection option \"" + keyword + "\"";
            return target;
        }
    }
    target.valid = true;
    target.shown = (user.empty() ? "" : user + "@") + (host.empty() ? "localhost" : host) +
                   (port.empty() ? "" : ":" + port) + "/" + database;
    return target;
}

std::string Scrubbed(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
    }
    return text;
}

}  // namespace ledger

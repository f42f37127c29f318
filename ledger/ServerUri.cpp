#include "ledger/ServerUri.h"

#include <libpq-fe.h>

#include <memory>

namespace ledger {

bool IsServerUri(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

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
        const size_t scheme = uri.find("://");
        const size_t at = uri.find('@');
        if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
            const std::string userInfo = uri.substr(scheme + 3, at - scheme - 3);
            const size_t colon = userInfo.find(':');
            if (colon != std::string::npos) {
                target.reason = Scrubbed(target.reason, userInfo.substr(colon + 1));
            }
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

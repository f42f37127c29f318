// A request target as the client sent it ("/api/slots/A%201/retry?x=1"),
// split into the decoded path and query that PageRoutes takes, for a
// server library that hands over the raw target alone.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

struct RequestTarget {
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
};

// The origin form ("/path?query") or the absolute form
// ("http://host:port/path?query"); false for anything else ("*"). %XX is
// decoded everywhere, + in the query is a space, a broken % stays as it is.
bool ParseRequestTarget(std::string_view raw, RequestTarget& target);

}  // namespace web

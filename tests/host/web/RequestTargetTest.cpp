// The raw request target split as the Windows server hands it to the
// routes: what libmicrohttpd decodes on Linux must come out the same.
#include <gtest/gtest.h>

#include "web/HttpOptions.h"
#include "web/RequestTarget.h"

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

TEST(RequestTarget, PathAndQueryAreDecoded) {
    struct Case {
        std::string raw;
        std::string path;
        Query query;
    };
    const std::vector<Case> cases = {
        {"/", "/", {}},
        {"/api/events?after=17", "/api/events", {{"after", "17"}}},
        // A -p slot, as the page encodes it; + is a plus in a path.
        {"/api/slots/%2Fdev%2FttyUSB0/retry", "/api/slots//dev/ttyUSB0/retry", {}},
        {"/a+b%20c", "/a+b c", {}},
        {"/api/ledger?limit=5&x=a+b%26c&flag&&=v",
         "/api/ledger",
         {{"limit", "5"}, {"x", "a b&c"}, {"flag", ""}, {"", "v"}}},
        {"/api/events?after=", "/api/events", {{"after", ""}}},
        // Broken escapes stay as they came.
        {"/100%/%zz/%4", "/100%/%zz/%4", {}},
        {"/%C3%A9", "/\xC3\xA9", {}},
        // The absolute form a proxy may send.
        {"http://127.0.0.1:8080/api/state?a=1", "/api/state", {{"a", "1"}}},
        {"http://127.0.0.1:8080", "/", {}},
    };
    for (const Case& c : cases) {
        web::RequestTarget target;
        ASSERT_TRUE(web::ParseRequestTarget(c.raw, target)) << c.raw;
        EXPECT_EQ(target.path, c.path) << c.raw;
        EXPECT_EQ(target.query, c.query) << c.raw;
    }
    for (const std::string bad : {"", "*", "api/state", "http://host?x=1"}) {
        web::RequestTarget target;
        EXPECT_FALSE(web::ParseRequestTarget(bad, target)) << bad;
    }
}

TEST(UrlReservationMissing, NamesTheReservationToRun) {
    web::HttpOptions options;
    options.port = 8080;
    EXPECT_NE(web::UrlReservationMissing(options, 8080)
                  .find("netsh http add urlacl url=http://127.0.0.1:8080/ user=%USERNAME%"),
              std::string::npos);
    options.host = "0.0.0.0";
    EXPECT_NE(web::UrlReservationMissing(options, 8080).find("url=http://+:8080/ "),
              std::string::npos);
    // A port the system picked differs each run: the user must choose one.
    options.host = "127.0.0.1";
    options.port = 0;
    const std::string picked = web::UrlReservationMissing(options, 49152);
    EXPECT_EQ(picked.find("49152"), std::string::npos) << picked;
    EXPECT_NE(picked.find("--http 127.0.0.1:PORT"), std::string::npos) << picked;
}

}  // namespace

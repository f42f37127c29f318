// What the operator's page answers, apart from any HTTP library: who may
// ask (token, Host, Origin), which requests are refused, and the routes.
// A server backend turns its library's request into a PageRequest and
// sends the PageAnswer back; streams and long polls it runs through the
// feed that Routes hands out.
#pragma once

#include <stdint.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/Ledger.h"
#include "station/Station.h"
#include "web/EventFeed.h"
#include "web/HttpOptions.h"
#include "web/PageLimits.h"

namespace web {

// A request as its headers were received, before any body is read.
struct PageRequest {
    std::string method;
    std::string path;         // decoded, without the query
    size_t targetLength = 0;  // the request target as sent, query included
    std::vector<std::pair<std::string, std::string>> headers;  // names in any case
    std::vector<std::pair<std::string, std::string>> query;    // decoded
    // Content-Length above 0, or a Transfer-Encoding.
    bool hasBody = false;
    // The Content-Length given, -1 when none (a chunked body, say).
    int64_t contentLength = -1;
};

struct PageAnswer {
    enum class Kind {
        Whole,     // status, headers and body as they are
        Stream,    // Server-Sent Events from stream: see StreamText
        LongPoll,  // the events after `after`: see LongPollAnswer
        ReadBody,  // admitted: read the body (Content-Length bytes), then AnswerBody
    };
    Kind kind = Kind::Whole;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<EventFeed::Client> stream;
    int64_t after = 0;
};

// How a backend can send events: a server that cannot stream answers the
// stream's route with 501, and the page turns to the long poll at once.
enum class EventDelivery { StreamAndLongPoll, LongPollOnly };

class PageRoutes {
public:
    PageRoutes(station::StationControl& station, ledger::Ledger* ledger, const HttpOptions& options,
               EventDelivery delivery = EventDelivery::StreamAndLongPoll);
    // Ends every stream and long poll; the backend's threads return.
    ~PageRoutes();
    // From now on the station's events reach streams and long polls.
    void ListenToStation();

    PageAnswer Answer(const PageRequest& request);
    // The answer to a request that Answer let read its body.
    PageAnswer AnswerBody(const PageRequest& request, const std::string& body);

    // The stream's first bytes, then its next bytes: an event, a
    // keep-alive comment after a quiet while, or nothing once it ended.
    static std::string StreamGreeting();
    std::optional<std::string> StreamText(EventFeed::Client& client);
    void StreamEnded(const std::shared_ptr<EventFeed::Client>& client);

    // Waits up to options.longPollWait for events after `after`.
    PageAnswer LongPollAnswer(int64_t after);
    // For a backend that holds long polls itself rather than a thread
    // each: whether one can be answered now, the answer without waiting,
    // and a call after each new event (never after Close).
    bool EventsAfter(int64_t after);
    PageAnswer LongPollNow(int64_t after);
    void OnEvent(std::function<void()> wake);

    // Ends streams and long polls now, before the backend stops.
    void Close();

private:
    bool Admit(const PageRequest& request, PageAnswer& answer) const;
    PageAnswer Route(const PageRequest& request);
    PageAnswer Ledger(const PageRequest& request);
    PageAnswer Summary();
    PageAnswer Events(const PageRequest& request);
    PageAnswer Retry(const std::string& slot);
    PageAnswer EventsAnswer(int64_t after, std::chrono::milliseconds wait);
    // POST /api/scan and /api/operator: a small JSON object.
    static bool TakesBody(const PageRequest& request);
    PageAnswer WithBody(const PageRequest& request, const std::string& body);

    station::StationControl& station_;
    ledger::Ledger* ledger_;
    const HttpOptions options_;
    const EventDelivery delivery_;
    std::shared_ptr<EventFeed> feed_;
};

}  // namespace web

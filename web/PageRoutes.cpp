/*
 * Turns one parsed request into an answer for the operator's page, whichever server backend
 * carries it. A backend calls Answer first with the request head. Answer bounds the target and
 * checks headers, token and origin in Admit. It then either routes at once or returns a kind
 * telling the backend to read a body, hold a long poll or open an event stream. The backend
 * finishes through AnswerBody, the Stream methods or the long poll methods. All event paths share
 * one EventFeed that ListenToStation fills from the station's callbacks.
 */
#include "web/PageRoutes.h"

#include <strings.h>

#include <charconv>

#include "web/Access.h"
#include "web/LedgerJson.h"
#include "web/MetricsText.h"
#include "web/PageFiles.h"

namespace web {

namespace {

constexpr size_t kMaxStreams = 16;
constexpr size_t kStreamQueueLimit = 512;
// Enough for a page that lost its stream for a few seconds on a busy line.
constexpr size_t kEventHistory = 512;
// A ledger query without limit gets 20 rows; 1000 is the most accepted, the same range the 400
// text in Ledger gives.
constexpr size_t kDefaultLedgerRows = 20;
constexpr size_t kMaxLedgerRows = 1000;
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";

// Device text that is not UTF-8 is replaced, not thrown on.
std::string Dump(const nlohmann::ordered_json& json) {
    // Indent -1 gives compact output with no raw newlines, which lets a whole event fit on one
    // event-stream data line; replace swaps invalid UTF-8 for U+FFFD instead of throwing.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

PageAnswer Text(int status, const std::string& text) {
    PageAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", kText}};
    // Every plain-text answer ends in a newline, so "not found" goes out as "not found\n".
    answer.body = text + "\n";
    return answer;
}

PageAnswer Content(std::string body, const char* type) {
    PageAnswer answer;
    answer.headers = {{"Content-Type", type}};
    answer.body = std::move(body);
    return answer;
}

PageAnswer NoContent() {
    PageAnswer answer;
    answer.status = 204;
    return answer;
}

PageAnswer File(const std::string& name, const char* type) {
    std::optional<std::string_view> file = PageFile(name);
    // A name missing from the built-in files is a 404.
    if (!file) return Text(404, "not found");
    return Content(std::string(*file), type);
}

// Nothing when the header is missing; "given twice" is refused by the
// caller, so a proxy and this server cannot read different values.
struct HeaderValue {
    std::string value;
    bool present = false;
    bool repeated = false;
};

// Matches names without regard to case; a second match sets repeated and the last value wins, so
// Admit can refuse rather than pick one.
HeaderValue Header(const PageRequest& request, const char* name) {
    HeaderValue found;
    for (const auto& [key, value] : request.headers) {
        if (strcasecmp(key.c_str(), name) != 0) continue;
        found.repeated = found.present;
        found.present = true;
        found.value = value;
    }
    return found;
}

std::optional<std::string> Query(const PageRequest& request, const std::string& name) {
    // The first query parameter with the name wins.
    for (const auto& [key, value] : request.query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

bool ParseCount(const std::string& text, int64_t& value) {
    // The whole text must be a non-negative decimal: "", "20x", "+5" and an overflowing number
    // fail in from_chars or the end test, and "-5" parses but fails value >= 0.
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return code == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The event object with its id first, as the long poll sends it.
std::string WithId(const EventFeed::Entry& entry) {
    // Relies on data being JSON object text: data {"a":1} with id 7 gives {"id":7,"a":1}, and {}
    // gives {"id":7}.
    const std::string id = "{\"id\":" + std::to_string(entry.id);
    if (entry.data.size() <= 2) return id + "}";
    return id + "," + entry.data.substr(1);
}

// Added to every finished answer, in Answer, AnswerBody and EventsAnswer; no-store keeps state and
// ledger data out of caches.
void AddCommonHeaders(PageAnswer& answer) {
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Cache-Control", "no-store");
    answer.headers.emplace_back("Referrer-Policy", "no-referrer");
}

}  // namespace

PageRoutes::PageRoutes(station::StationControl& station, ledger::Ledger* ledger,
                       const HttpOptions& options, EventDelivery delivery)
    : station_(station),
      ledger_(ledger),
      options_(options),
      delivery_(delivery),
      feed_(std::make_shared<EventFeed>(kMaxStreams, kStreamQueueLimit, kEventHistory)) {}

void PageRoutes::ListenToStation() {
    // The callback holds its own copy of the shared pointer, not this, so the feed it publishes to
    // lives as long as the station keeps the callback.
    std::shared_ptr<EventFeed> feed = feed_;
    station_.Listen([feed](const station::Event& event) {
        try {
            // The id is when the station told us, in ms since the epoch.
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now);
            // This millisecond count is the id a page later sends back as after=ID.
            feed->Publish(Dump(station::EventJson(event)), ms.count());
        } catch (...) {
            // The station's thread goes on; the page's next state fetch catches up.
        }
    });
}

PageRoutes::~PageRoutes() {
    Close();
}

void PageRoutes::Close() {
    feed_->Close();
}

PageAnswer PageRoutes::Answer(const PageRequest& request) {
    PageAnswer answer;
    // Tested before Admit, so an overlong target is refused whether or not a token is given.
    if (request.targetLength > PageLimits::kMaxTargetLength) {
        answer = Text(414, "refused: the address is too long");
    } else if (Admit(request, answer)) {
        // Only a scan and an operator's name take a body, of a size given
        // first (pause, resume and retry carry all in their path): refused
        // with the token checked, before a byte of it is read.
        if (request.hasBody && TakesBody(request)) {
            // Content-Length 1025 or a negative length gives 413; up to 1024 asks the backend to
            // read the body and call AnswerBody.
            if (request.contentLength < 0 ||
                request.contentLength > static_cast<int64_t>(PageLimits::kMaxBody)) {
                answer =
                    Text(413, "refused: a body of at most " + std::to_string(PageLimits::kMaxBody) +
                                  " bytes, with its Content-Length");
            } else {
                // Returned before AddCommonHeaders; AnswerBody adds them to the answer it builds
                // from the body.
                answer.kind = PageAnswer::Kind::ReadBody;
                return answer;
            }
        } else if (request.hasBody) {
            answer = Text(413, "refused: no request here takes a body");
        } else {
            try {
                // Any exception from Route or the station becomes a 500.
                answer = Route(request);
            } catch (...) {
                answer = Text(500, "internal error");
            }
        }
    }
    AddCommonHeaders(answer);
    return answer;
}

// The page and its files carry no data: a browser fetches them before its
// script can send the token. Everything under /api/ needs it, and the
// metrics, which tell as much.
bool PageRoutes::Admit(const PageRequest& request, PageAnswer& answer) const {
    const HeaderValue host = Header(request, "Host");
    const HeaderValue authorization = Header(request, "Authorization");
    const HeaderValue origin = Header(request, "Origin");
    if (host.repeated || authorization.repeated || origin.repeated) {
        answer = Text(400, "refused: a header given twice");
        return false;
    }
    // Without a token, the Host check is the only guard, and it covers every path, not only /api/.
    if (options_.token.empty() && !HostIsLoopback(host.value)) {
        answer = Text(403, "forbidden: unknown host name");
        return false;
    }
    // /api/x and /api match but /apix does not; with a token set, the page's own files are still
    // served without one.
    const bool api = request.path.compare(0, 5, "/api/") == 0 || request.path == "/api" ||
                     request.path == "/metrics";
    if (api && !options_.token.empty() && !BearerMatches(authorization.value, options_.token)) {
        answer = Text(401, "unauthorized: a valid token is needed");
        answer.headers.emplace_back("WWW-Authenticate", "Bearer");
        return false;
    }
    // Every method but GET and HEAD must pass the Origin check against Host, whether or not a
    // token is set.
    if (request.method != "GET" && request.method != "HEAD" &&
        !OriginAllowed(origin.value, host.value)) {
        answer = Text(403, "forbidden: request from another site");
        return false;
    }
    return true;
}

bool PageRoutes::TakesBody(const PageRequest& request) {
    // Answer uses this both to admit a body on these two POSTs and to refuse one anywhere else.
    return request.method == "POST" &&
           (request.path == "/api/scan" || request.path == "/api/operator");
}

PageAnswer PageRoutes::AnswerBody(const PageRequest& request, const std::string& body) {
    PageAnswer answer;
    try {
        answer = WithBody(request, body);
    } catch (...) {
        answer = Text(500, "internal error");
    }
    AddCommonHeaders(answer);
    return answer;
}

PageAnswer PageRoutes::WithBody(const PageRequest& request, const std::string& body) {
    const bool scan = request.path == "/api/scan";
    const char* field = scan ? "code" : "name";
    const std::string shape = std::string("give a JSON object {\"") + field + "\": \"...\"}";
    // A simple form from another site cannot send this type.
    const HeaderValue type = Header(request, "Content-Type");
    // Only the first 16 characters are compared, so application/json; charset=utf-8 passes; a
    // missing header leaves the value empty and gets 415.
    if (type.value.compare(0, 16, "application/json") != 0) {
        return Text(415, "refused: " + shape + " as application/json");
    }
    // With exceptions off, bad JSON, including the empty body Route passes, gives a discarded
    // value that is no object, so it falls to the 400 below.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains(field) || !json[field].is_string()) {
        return Text(400, "refused: " + shape);
    }
    const std::string value = json[field].get<std::string>();
    // An operator's name answers 204 once set, or 422 with the station's reason.
    if (!scan) {
        std::string reason;
        if (!station_.SetOperator(value, reason)) return Text(422, "refused: " + reason);
        return NoContent();
    }
    const station::ScanAnswer answer = station_.Scan(value);
    nlohmann::ordered_json told;
    // A bound unit reports its slot, a kept unit a null slot, and a refusal sends the station's
    // reason as 422 text.
    switch (answer.kind) {
        case station::ScanAnswer::Kind::Bound:
            told = {{"unit", "bound"}, {"slot", answer.slot}};
            break;
        case station::ScanAnswer::Kind::Kept:
            told = {{"unit", "kept"}, {"slot", nullptr}};
            break;
        case station::ScanAnswer::Kind::Refused:
            return Text(422, answer.reason);
    }
    return Content(Dump(told), kJson);
}

PageAnswer PageRoutes::Route(const PageRequest& request) {
    const std::string& path = request.path;
    if (request.method == "GET" || request.method == "HEAD") {
        // Only the HTML page gets the Content-Security-Policy, which confines scripts, styles,
        // fetches and images to this server and forbids framing.
        if (path == "/") {
            PageAnswer answer = File("index.html", "text/html; charset=utf-8");
            answer.headers.emplace_back("Content-Security-Policy",
                                        "default-src 'none'; script-src 'self'; style-src 'self'; "
                                        "connect-src 'self'; img-src 'self'; base-uri 'none'; "
                                        "form-action 'none'; frame-ancestors 'none'");
            return answer;
        }
        if (path == "/page.js") return File("page.js", "text/javascript; charset=utf-8");
        if (path == "/page.css") return File("page.css", "text/css; charset=utf-8");
        if (path == "/favicon.ico") return File("favicon.ico", "image/x-icon");
        if (path == "/api/state") {
            return Content(Dump(station::SnapshotJson(station_.State())), kJson);
        }
        if (path == "/api/ledger") return Ledger(request);
        if (path == "/metrics") return Content(MetricsText(station_.State()), kMetricsType);
        if (path == "/api/events") return Events(request);
    } else if (request.method == "POST") {
        if (path == "/api/pause") {
            station_.Pause();
            return NoContent();
        }
        if (path == "/api/resume") {
            station_.Resume();
            return NoContent();
        }
        // Without a body: nothing to scan, nobody to name.
        if (TakesBody(request)) return WithBody(request, "");
        // A -p slot is named by its path: the decoded name holds slashes.
        const std::string prefix = "/api/slots/";
        const std::string suffix = "/retry";
        // /api/slots/usb-1/retry gives slot usb-1, and /api/slots//dev/serial/by-path/x/retry
        // gives /dev/serial/by-path/x; the length test keeps the slot name at least one character
        // long.
        if (path.size() > prefix.size() + suffix.size() &&
            path.compare(0, prefix.size(), prefix) == 0 &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return Retry(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
        }
    }
    return Text(404, "not found");
}

PageAnswer PageRoutes::Ledger(const PageRequest& request) {
    size_t limit = kDefaultLedgerRows;
    if (std::optional<std::string> text = Query(request, "limit")) {
        int64_t value = 0;
        // limit=0, -3, 1001 and 20x are refused; limit=50 asks for the 50 newest rows.
        if (!ParseCount(*text, value) || value == 0 ||
            value > static_cast<int64_t>(kMaxLedgerRows)) {
            return Text(400, "limit must be a number from 1 to 1000");
        }
        limit = static_cast<size_t>(value);
    }
    std::vector<ledger::Row> rows;
    // With no ledger the answer is an empty row list, not an error.
    if (ledger_) {
        ledger::Filter filter;
        filter.newest = limit;
        std::string error;
        if (!ledger_->List(filter, rows, error)) return Text(503, "ledger: " + error);
    }
    return Content(Dump(LedgerRowsJson(rows)), kJson);
}

PageAnswer PageRoutes::Events(const PageRequest& request) {
    // A request with after is a long poll in either delivery mode; the backend then answers it
    // through LongPollAnswer or LongPollNow with answer.after.
    if (std::optional<std::string> text = Query(request, "after")) {
        PageAnswer answer;
        if (!ParseCount(*text, answer.after)) {
            return Text(400, "after must be the id of an event, a number");
        }
        answer.kind = PageAnswer::Kind::LongPoll;
        return answer;
    }
    if (delivery_ == EventDelivery::LongPollOnly) {
        return Text(501, "this server sends events by long poll alone: GET /api/events?after=ID");
    }
    PageAnswer answer;
    // When Join yields no client the page gets 503; StreamEnded gives a joined client's place
    // back.
    answer.stream = feed_->Join();
    if (!answer.stream) return Text(503, "too many open event streams");
    answer.kind = PageAnswer::Kind::Stream;
    // X-Accel-Buffering: no asks a proxy not to buffer the stream, so events arrive as they are
    // sent.
    answer.headers = {{"Content-Type", "text/event-stream"}, {"X-Accel-Buffering", "no"}};
    return answer;
}

PageAnswer PageRoutes::Retry(const std::string& slot) {
    // The state is read only when the station declines, to tell a slot with nothing to retry (409)
    // from an unknown one (404).
    if (station_.Retry(slot)) return NoContent();
    const station::Snapshot state = station_.State();
    for (const station::SlotView& view : state.slots) {
        if (view.slot == slot)
            return Text(409, "slot " + slot + " holds no failed result to retry");
    }
    return Text(404, "no slot " + slot);
}

std::string PageRoutes::StreamGreeting() {
    // A line starting with a colon is an event-stream comment the browser ignores; it gets the
    // stream's first bytes out at once.
    return ": kestrune station\n\n";
}

std::optional<std::string> PageRoutes::StreamText(EventFeed::Client& client) {
    EventFeed::Entry entry;
    switch (feed_->Wait(client, entry, PageLimits::kKeepAlive)) {
        case EventFeed::Next::Message:
            // One event-stream frame; Dump's compact output has no raw newlines, so a single data
            // line holds the whole event.
            return "id: " + std::to_string(entry.id) + "\ndata: " + entry.data + "\n\n";
        case EventFeed::Next::Idle:
            // Sent after kKeepAlive with no event; its write fails once the page is gone.
            return std::string(": keep-alive\n\n");
        case EventFeed::Next::End:
            break;
    }
    // nullopt tells the caller the stream is over.
    return std::nullopt;
}

void PageRoutes::StreamEnded(const std::shared_ptr<EventFeed::Client>& client) {
    feed_->Leave(client);
}

PageAnswer PageRoutes::LongPollAnswer(int64_t after) {
    // The wait comes from the options, not from PageLimits::kLongPollWait.
    return EventsAnswer(after, options_.longPollWait);
}

bool PageRoutes::EventsAfter(int64_t after) {
    // Lets a backend learn whether an answer is ready before calling LongPollNow.
    return feed_->Newer(after);
}

PageAnswer PageRoutes::LongPollNow(int64_t after) {
    // A zero wait answers at once with what is already there, possibly [].
    return EventsAnswer(after, std::chrono::milliseconds(0));
}

void PageRoutes::OnEvent(std::function<void()> wake) {
    feed_->SetWake(std::move(wake));
}

PageAnswer PageRoutes::EventsAnswer(int64_t after, std::chrono::milliseconds wait) {
    std::string body = "[";
    // Entries 5 and 6 give [{"id":5,...},{"id":6,...}]; no entry within the wait gives [].
    for (const EventFeed::Entry& entry : feed_->After(after, wait)) {
        if (body.size() > 1) body += ",";
        body += WithId(entry);
    }
    body += "]";
    PageAnswer answer = Content(body, kJson);
    // Long poll answers do not pass through Answer, so the common headers are added here.
    AddCommonHeaders(answer);
    return answer;
}

}  // namespace web

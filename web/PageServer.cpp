/*
 * Serves the operator's page over httplib on a thread of its own. StartPageServer builds a Server,
 * and its Start sets limits, installs the routes, binds, connects the station's events to an
 * EventFeed and starts the listen loop. Every request first passes the pre-routing check: Host
 * when there is no token, the bearer token on /api/, and Origin on writes. It then reaches a
 * handler that reads or drives the station through StationControl. Each event stream holds a pool
 * thread and pulls from the shared feed until the feed ends or a write fails. The destructor
 * closes the feed before stopping the server so those threads can return and the join can finish.
 */
#include "web/PageServer.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <thread>

#include "web/Access.h"
#include "web/EventFeed.h"
#include "web/LedgerJson.h"
#include "web/PageFiles.h"

namespace web {

namespace {

// Given to the feed as its first argument, and used to size the thread pool so every stream can
// hold a thread.
constexpr size_t kMaxStreams = 16;
constexpr size_t kStreamQueueLimit = 512;
// A stream quiet this long gets a comment line, so a page that went away
// is noticed by the failed write and its thread is freed.
constexpr std::chrono::milliseconds kKeepAlive{5000};
// Rows /api/ledger returns when no limit parameter is given; kMaxLedgerRows caps what limit may
// ask for, matching the 1 to 1000 in the refusal text.
constexpr size_t kDefaultLedgerRows = 20;
constexpr size_t kMaxLedgerRows = 1000;
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";

// Device text that is not UTF-8 is replaced, not thrown on.
std::string Dump(const nlohmann::ordered_json& json) {
    // Compact output (indent -1), with non-ASCII text written as is rather than escaped.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Plain-text body with a trailing newline; each caller returns right after setting it.
void Refuse(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", kText);
}

class Server final : public PageServer {
public:
    Server(station::StationControl& station, ledger::Ledger* ledger, const HttpOptions& options)
        : station_(station),
          ledger_(ledger),
          options_(options),
          feed_(std::make_shared<EventFeed>(kMaxStreams, kStreamQueueLimit)) {}

    // Closing the feed first ends every stream's provider, so the pool threads held by streams
    // return; stop then ends the listen loop, and the join waits for the thread started in Start.
    ~Server() override {
        feed_->Close();
        http_.stop();
        if (thread_.joinable()) thread_.join();
    }

    bool Start(std::string& error) {
        // Room for every stream and a few plain requests beside them.
        http_.new_task_queue = [] { return new httplib::ThreadPool(kMaxStreams + 8); };
        // The library refuses bodies above 64 KiB, and each read or write waits at most 5 s, so a
        // stalled client cannot hold its thread for long.
        http_.set_payload_max_length(64 * 1024);
        http_.set_read_timeout(5, 0);
        http_.set_write_timeout(5, 0);
        // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT,
        // which would let a second station share the port unnoticed.
        http_.set_socket_options([](int socket) {
            int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        Route();
        // With port 0 the system picks a free port and bind_to_any_port returns it; bind_to_port
        // only reports success, so the asked port is kept. A failure leaves port_ at 0 or -1.
        if (options_.port == 0) {
            port_ = http_.bind_to_any_port(options_.host);
        } else {
            port_ = http_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
        }
        if (port_ <= 0) {
            error = "--http " + HostText() + ":" + std::to_string(options_.port) +
                    ": cannot listen there (taken, or not an address of this machine)";
            return false;
        }
        std::shared_ptr<EventFeed> feed = feed_;
        // Each station event becomes one Server-Sent Events message (an id line, a data line, a
        // blank line) published to the joined streams; the lambda keeps its own shared_ptr to the
        // feed.
        station_.Listen([feed](const station::Event& event) {
            try {
                // The id is when the station told us, in ms since the epoch.
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now);
                feed->Publish("id: " + std::to_string(ms.count()) +
                              "\ndata: " + Dump(station::EventJson(event)) + "\n\n");
            } catch (...) {
                // The station's thread goes on; the page's next state fetch catches up.
            }
        });
        // ended_ is set when the listen loop returns, which covers a loop that fails before
        // is_running ever turns true, so the wait below cannot spin forever.
        thread_ = std::thread([this] {
            http_.listen_after_bind();
            ended_ = true;
        });
        // stop() before the loop runs would be lost and leave it running.
        while (!http_.is_running() && !ended_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    int Port() const override { return port_; }
    std::string Url() const override {
        return "http://" + HostText() + ":" + std::to_string(port_) + "/";
    }

private:
    std::string HostText() const {
        return options_.host.find(':') != std::string::npos ? "[" + options_.host + "]"
                                                            : options_.host;
    }

    void Route() {
        // Runs before any route, so the three headers go on every answer, refusals included;
        // Handled ends the request with Admit's answer, and Unhandled lets routing go on.
        http_.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                response.set_header("X-Content-Type-Options", "nosniff");
                response.set_header("Cache-Control", "no-store");
                response.set_header("Referrer-Policy", "no-referrer");
                return Admit(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                                : httplib::Server::HandlerResponse::Handled;
            });
        // Fills only an empty body, so text set by Refuse is kept; an unmatched path (404) gets
        // not found, and any other error gets refused.
        http_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty()) {
                response.set_content(response.status == 404 ? "not found\n" : "refused\n", kText);
            }
        });
        // An exception thrown by any handler becomes a plain 500 that does not carry its message.
        http_.set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
                Refuse(response, 500, "internal error");
            });

        http_.Get("/", [](const httplib::Request&, httplib::Response& response) {
            ServeFile(response, "index.html", "text/html; charset=utf-8");
            // The policy lets the page load only its own script, style and images and connect only
            // back to this server.
            response.set_header("Content-Security-Policy",
                                "default-src 'none'; script-src 'self'; style-src 'self'; "
                                "connect-src 'self'; img-src 'self'; base-uri 'none'; "
                                "form-action 'none'; frame-ancestors 'none'");
        });
        http_.Get("/page.js", [](const httplib::Request&, httplib::Response& response) {
            ServeFile(response, "page.js", "text/javascript; charset=utf-8");
        });
        http_.Get("/page.css", [](const httplib::Request&, httplib::Response& response) {
            ServeFile(response, "page.css", "text/css; charset=utf-8");
        });
        http_.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(Dump(station::SnapshotJson(station_.State())), kJson);
        });
        http_.Get("/api/ledger",
                  [this](const httplib::Request& request, httplib::Response& response) {
                      ServeLedger(request, response);
                  });
        http_.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
            ServeEvents(response);
        });
        http_.Post("/api/pause", [this](const httplib::Request&, httplib::Response& response) {
            station_.Pause();
            response.status = 204;
        });
        http_.Post("/api/resume", [this](const httplib::Request&, httplib::Response& response) {
            station_.Resume();
            response.status = 204;
        });
        // A -p slot is named by its path: the decoded name holds slashes.
        http_.Post(R"(/api/slots/(.+)/retry)",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       Retry(request.matches[1].str(), response);
                   });
    }

    // The page and its files carry no data: a browser fetches them before
    // its script can send the token. Everything under /api/ needs it.
    bool Admit(const httplib::Request& request, httplib::Response& response) const {
        // With no token, the Host header must pass HostIsLoopback; with a token set, any Host
        // passes this step.
        const std::string host = request.get_header_value("Host");
        if (options_.token.empty() && !HostIsLoopback(host)) {
            Refuse(response, 403, "forbidden: unknown host name");
            return false;
        }
        // Both /api/ and a bare /api count as API paths, while /apix does not, since the compare
        // checks all five characters of /api/.
        const bool api = request.path.compare(0, 5, "/api/") == 0 || request.path == "/api";
        if (api && !options_.token.empty() &&
            !BearerMatches(request.get_header_value("Authorization"), options_.token)) {
            response.set_header("WWW-Authenticate", "Bearer");
            Refuse(response, 401, "unauthorized: a valid token is needed");
            return false;
        }
        // Only methods other than GET and HEAD need an allowed Origin, checked against the Host
        // received, so every POST route is covered.
        if (request.method != "GET" && request.method != "HEAD" &&
            !OriginAllowed(request.get_header_value("Origin"), host)) {
            Refuse(response, 403, "forbidden: request from another site");
            return false;
        }
        return true;
    }

    static void ServeFile(httplib::Response& response, const std::string& name, const char* type) {
        // An unknown name answers 404 just as an unmatched path does.
        std::optional<std::string_view> file = PageFile(name);
        if (!file) {
            Refuse(response, 404, "not found");
            return;
        }
        response.set_content(file->data(), file->size(), type);
    }

    void ServeLedger(const httplib::Request& request, httplib::Response& response) {
        size_t limit = kDefaultLedgerRows;
        // limit must be all digits: 20 gives 20 rows, while 0, 1001, -1, +5, 20x or an empty value
        // are refused with 400, because from_chars for an unsigned value takes no sign and end
        // must reach the end of the text.
        if (request.has_param("limit")) {
            const std::string text = request.get_param_value("limit");
            size_t value = 0;
            auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (code != std::errc() || end != text.data() + text.size() || value == 0 ||
                value > kMaxLedgerRows) {
                Refuse(response, 400, "limit must be a number from 1 to 1000");
                return;
            }
            limit = value;
        }
        std::vector<ledger::Row> rows;
        // With no ledger the rows stay empty, and the answer is the JSON of zero rows.
        if (ledger_) {
            ledger::Filter filter;
            filter.newest = limit;
            std::string error;
            // Pool threads serve requests side by side; the mutex lets only one List run on the
            // ledger at a time.
            std::lock_guard<std::mutex> lock(ledgerMutex_);
            if (!ledger_->List(filter, rows, error)) {
                Refuse(response, 503, "ledger: " + error);
                return;
            }
        }
        response.set_content(Dump(LedgerRowsJson(rows)), kJson);
    }

    void ServeEvents(httplib::Response& response) {
        // Join gives no client when the feed takes no more streams, and such a request is refused
        // with 503.
        std::shared_ptr<EventFeed::Client> client = feed_->Join();
        if (!client) {
            Refuse(response, 503, "too many open event streams");
            return;
        }
        std::shared_ptr<EventFeed> feed = feed_;
        // Held on the heap so every call of this stream's provider shares it: the first call sends
        // the greeting and later calls wait on the feed.
        auto greeted = std::make_shared<bool>(false);
        response.set_header("X-Accel-Buffering", "no");
        // The release callback runs however the stream ends and hands the client back to the feed
        // with Leave, freeing its place.
        response.set_chunked_content_provider(
            "text/event-stream",
            [feed, client, greeted](size_t, httplib::DataSink& sink) {
                if (!*greeted) {
                    *greeted = true;
                    const std::string hello = ": kestrune station\n\n";
                    ": kestrune station" + std::string(2048, ' ') + "\n\n";
                    // write returns false when the page has gone, and that false return ends the
                    // stream.
                    return sink.write(hello.data(), hello.size());
                }
                std::string message;
                // Waits up to kKeepAlive: a message is sent as it is, a quiet spell sends a
                // comment line, and End finishes the chunked body.
                switch (feed->Wait(*client, message, kKeepAlive)) {
                    case EventFeed::Next::Message:
                        return sink.write(message.data(), message.size());
                    case EventFeed::Next::Idle: {
                        const std::string ping = ": keep-alive\n\n";
                        return sink.write(ping.data(), ping.size());
                    }
                    case EventFeed::Next::End:
                        sink.done();
                        return true;
                }
                return false;
            },
            [feed, client](bool) { feed->Leave(client); });
    }

    void Retry(const std::string& slot, httplib::Response& response) {
        // A false Retry has two causes, told apart by the state: a known slot with nothing failed
        // gets 409, an unknown name gets 404.
        if (station_.Retry(slot)) {
            response.status = 204;
            return;
        }
        const station::Snapshot state = station_.State();
        for (const station::SlotView& view : state.slots) {
            if (view.slot == slot) {
                Refuse(response, 409, "slot " + slot + " holds no failed result to retry");
                return;
            }
        }
        Refuse(response, 404, "no slot " + slot);
    }

    station::StationControl& station_;
    ledger::Ledger* ledger_;
    const HttpOptions options_;
    std::shared_ptr<EventFeed> feed_;
    std::mutex ledgerMutex_;
    httplib::Server http_;
    std::thread thread_;
    // Stays -1 until Start binds; Port and Url report it.
    int port_ = -1;
    // Atomic because the listen thread sets it while Start polls it.
    std::atomic<bool> ended_{false};
};

}  // namespace

// Returns null, with error set by Start, when the address cannot be bound; otherwise the server is
// already serving when it is returned.
std::unique_ptr<PageServer> StartPageServer(station::StationControl& station,
                                            ledger::Ledger* ledger, const HttpOptions& options,
                                            std::string& error) {
    auto server = std::make_unique<Server>(station, ledger, options);
    if (!server->Start(error)) return nullptr;
    return server;
}

}  // namespace web

// The page served with GNU libmicrohttpd: one thread per connection, and
// every connection bounded (memory, count, idle time) so that a client
// without the token can make the station hold no more than a fixed amount.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "web/PageLimits.h"
#include "web/PageRoutes.h"
#include "web/PageServer.h"

namespace web {

namespace {

// Serves as the library's idle timeout for every connection and as the margin added on top of a
// long poll's wait.
constexpr unsigned kIdleSeconds = PageLimits::kIdle.count();
constexpr int kListenBacklog = 128;

// What *con_cls holds once a request was answered; before, it holds the
// request target's length (plus one), so nothing is allocated for a
// request that dies before it reaches the handler.
const char kAnswered = 0;

// Runs as the URI log callback, before Handle, and its return value becomes the request's context.
// The +1 keeps even an empty target's context non-null: a 6-character target stores 7, and Handle
// recovers 6.
void* TargetSeen(void*, const char* uri, struct MHD_Connection*) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(strlen(uri) + 1));
}

enum MHD_Result Collect(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
    auto* pairs = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    // Null keys or values become empty strings; returning MHD_YES keeps the library iterating over
    // every pair.
    pairs->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// A request whose body is being read: the only kind that allocates before
// its answer, once the routes admitted it and its length is known small.
struct BodyState {
    PageRequest request;
    std::string body;
    // Set once the answer is queued, so later bytes for this request are refused.
    bool answered = false;
};

// Owned by the stream's response and freed in EndStream. pending starts as the greeting, so a
// client gets it before any event, and offset counts the bytes of pending already handed out.
struct StreamState {
    PageRoutes* routes;
    std::shared_ptr<EventFeed::Client> client;
    std::string pending = PageRoutes::StreamGreeting();
    size_t offset = 0;
};

ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
    auto* state = static_cast<StreamState*>(cls);
    // Fetches new text until some of it is unsent, so an empty string from StreamText is skipped;
    // no more text ends the stream.
    while (state->offset >= state->pending.size()) {
        std::optional<std::string> next = state->routes->StreamText(*state->client);
        if (!next) return MHD_CONTENT_READER_END_OF_STREAM;
        state->pending = std::move(*next);
        state->offset = 0;
    }
    // Copies at most max bytes and keeps the rest: 3000 pending bytes with max 1024 go out as
    // 1024, 1024, then 952.
    const size_t size = std::min(max, state->pending.size() - state->offset);
    memcpy(buffer, state->pending.data() + state->offset, size);
    state->offset += size;
    return static_cast<ssize_t>(size);
}

// Runs when the library frees the stream's response, and directly when that response could not be
// made. Either way the routes learn the client is gone and the state is freed once.
void EndStream(void* cls) {
    auto* state = static_cast<StreamState*>(cls);
    state->routes->StreamEnded(state->client);
    delete state;
}

enum MHD_Result Send(struct MHD_Connection* connection, const PageAnswer& answer,
                     struct MHD_Response* response) {
    // A response that could not be made returns MHD_NO, which makes the library close the
    // connection.
    if (!response) return MHD_NO;
    for (const auto& [name, value] : answer.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    enum MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    // Queueing takes its own reference, so dropping ours here leaves the response alive until it
    // is sent.
    MHD_destroy_response(response);
    return queued;
}

enum MHD_Result SendWhole(struct MHD_Connection* connection, const PageAnswer& answer) {
    // MUST_COPY, because answer.body belongs to a PageAnswer that the caller drops right after.
    struct MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    return Send(connection, answer, response);
}

class Server final : public PageServer {
public:
    Server(station::StationControl& station, ledger::Ledger* ledger, const HttpOptions& options)
        : options_(options), routes_(station, ledger, options) {}

    ~Server() override {
        routes_.Close();
        if (daemon_) MHD_stop_daemon(daemon_);
        // bodies_ is emptied only after the daemon stops, since its connection threads call
        // Completed, which erases from it.
        for (BodyState* state : bodies_) delete state;
    }

    bool Start(std::string& error) {
        // The socket is bound here and handed to the library; if the daemon then fails to start,
        // it is closed here, as nothing else holds it.
        const int socket = Listen();
        if (socket < 0) {
            error = "--http " + HostText() + ":" + std::to_string(options_.port) +
                    ": cannot listen there (taken, or not an address of this machine)";
            return false;
        }
        // One thread per connection needs the library's internal polling thread; poll is used in
        // place of select.
        unsigned flags =
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL;
        if (options_.host.find(':') != std::string::npos) flags |= MHD_USE_IPv6;
        // Every connection is bounded in memory, in count overall and per address, and in idle
        // time; TargetSeen and Completed bracket each request's context.
        daemon_ = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Server::Handle, this, MHD_OPTION_LISTEN_SOCKET, socket,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, PageLimits::kConnectionMemory,
            MHD_OPTION_CONNECTION_LIMIT, PageLimits::kMaxConnections,
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, PageLimits::kMaxConnectionsPerAddress,
            MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_URI_LOG_CALLBACK, &TargetSeen,
            nullptr, MHD_OPTION_NOTIFY_COMPLETED, &Server::Completed, this, MHD_OPTION_END);
        if (!daemon_) {
            close(socket);
            error = "--http: the page's server did not start";
            return false;
        }
        // The routes hear from the station only once the daemon is running.
        routes_.ListenToStation();
        return true;
    }

    // The bound port, which for --http 0 is the one the system picked; it is -1 until Listen
    // succeeds.
    int Port() const override { return port_; }
    std::string Url() const override {
        return "http://" + HostText() + ":" + std::to_string(port_) + "/";
    }

private:
    std::string HostText() const {
        return options_.host.find(':') != std::string::npos ? "[" + options_.host + "]"
                                                            : options_.host;
    }

    // Bound here rather than by the library: SO_REUSEADDR only, so a
    // second station cannot share the port unnoticed, and port 0 is told.
    int Listen() {
        struct sockaddr_storage address {};
        socklen_t length = 0;
        auto* v4 = reinterpret_cast<struct sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<struct sockaddr_in6*>(&address);
        if (inet_pton(AF_INET, options_.host.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(options_.port));
            length = sizeof *v4;
        } else if (inet_pton(AF_INET6, options_.host.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(options_.port));
            length = sizeof *v6;
        } else {
            return -1;
        }
        // SOCK_CLOEXEC keeps the listening socket out of any program the station starts.
        const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        int yes = 1;
        // Its result is not checked; bind below decides.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        struct sockaddr_storage bound {};
        socklen_t boundLength = sizeof bound;
        if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), length) != 0 ||
            listen(fd, kListenBacklog) != 0 ||
            getsockname(fd, reinterpret_cast<struct sockaddr*>(&bound), &boundLength) != 0) {
            close(fd);
            return -1;
        }
        // getsockname reads back the port actually bound, which differs from options_.port only
        // when that was 0.
        port_ = ntohs(bound.ss_family == AF_INET6
                          ? reinterpret_cast<struct sockaddr_in6*>(&bound)->sin6_port
                          : reinterpret_cast<struct sockaddr_in*>(&bound)->sin_port);
        return fd;
    }

    // *context is a BodyState of ours only when it is in bodies_.
    BodyState* BodyOf(void* context) {
        // The context may hold a target length or &kAnswered rather than a pointer. Looking it up
        // in bodies_ keeps such values from being read as a BodyState: a context of 7 is never in
        // the set.
        std::lock_guard<std::mutex> lock(bodiesMutex_);
        auto* state = static_cast<BodyState*>(context);
        return bodies_.count(state) ? state : nullptr;
    }

    static void Completed(void* cls, struct MHD_Connection*, void** context,
                          enum MHD_RequestTerminationCode) {
        // Runs when a request ends for any reason; only a BodyState needs freeing, as the other
        // context values own nothing.
        auto* server = static_cast<Server*>(cls);
        if (BodyState* state = server->BodyOf(*context)) {
            {
                std::lock_guard<std::mutex> lock(server->bodiesMutex_);
                server->bodies_.erase(state);
            }
            delete state;
            *context = nullptr;
        }
    }

    // The bytes of an admitted body as they come, then its answer.
    enum MHD_Result ReadBody(struct MHD_Connection* connection, BodyState& state, const char* data,
                             size_t* uploadSize) {
        // After the answer is queued the library's further call carries no bytes; any bytes then
        // are refused.
        if (state.answered) return *uploadSize == 0 ? MHD_YES : MHD_NO;
        if (*uploadSize > 0) {
            // The library holds the body to its Content-Length, checked small.
            if (state.body.size() + *uploadSize > PageLimits::kMaxBody) return MHD_NO;
            // Setting *uploadSize to 0 tells the library these bytes were taken.
            state.body.append(data, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        // A call with no bytes after the body means the body is complete, and it is answered once.
        state.answered = true;
        return SendWhole(connection, routes_.AnswerBody(state.request, state.body));
    }

    static enum MHD_Result Handle(void* cls, struct MHD_Connection* connection, const char* url,
                                  const char* method, const char*, const char* data,
                                  size_t* uploadSize, void** context) {
        // Called again only for a body's bytes: only an admitted one is read.
        if (*context == &kAnswered) return *uploadSize == 0 ? MHD_YES : MHD_NO;
        auto* server = static_cast<Server*>(cls);
        // A request already admitted for its body goes on to ReadBody; any other context means
        // this is the first call, with the headers read.
        if (BodyState* state = server->BodyOf(*context)) {
            try {
                return server->ReadBody(connection, *state, data, uploadSize);
            } catch (...) {
                return MHD_NO;
            }
        }
        PageRequest request;
        // Recovers the target's length from TargetSeen's value, or 0 if the callback left none.
        request.targetLength = reinterpret_cast<uintptr_t>(*context);
        request.targetLength = request.targetLength > 0 ? request.targetLength - 1 : 0;
        *context = const_cast<char*>(&kAnswered);
        request.method = method;
        request.path = url;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &Collect, &request.headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &Collect, &request.query);
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        const bool chunked =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                        MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
        // hasBody holds for a Content-Length other than "0" or for any Transfer-Encoding header.
        request.hasBody = (length && strcmp(length, "0") != 0) || chunked;
        // contentLength is set only when the whole Content-Length parses as a decimal number up to
        // INT64_MAX and no Transfer-Encoding is present.
        if (length && !chunked) {
            char* end = nullptr;
            const unsigned long long value = strtoull(length, &end, 10);
            if (end != length && *end == '\0' && value <= INT64_MAX) {
                request.contentLength = static_cast<int64_t>(value);
            }
        }
        try {
            // Any exception, from the routes or from allocation, closes the connection instead of
            // leaving the thread.
            return server->Serve(connection, request, context);
        } catch (...) {
            return MHD_NO;  // out of memory: the connection is closed
        }
    }

    enum MHD_Result Serve(struct MHD_Connection* connection, const PageRequest& request,
                          void** context) {
        // The routes choose how the request is answered; the switch carries that choice out with
        // the library.
        PageAnswer answer = routes_.Answer(request);
        switch (answer.kind) {
            case PageAnswer::Kind::ReadBody: {
                // The state is registered in bodies_ before the context takes ownership, so if
                // insert throws, the unique_ptr still frees it.
                auto state = std::make_unique<BodyState>();
                state->request = request;
                std::lock_guard<std::mutex> lock(bodiesMutex_);
                bodies_.insert(state.get());
                *context = state.release();
                return MHD_YES;
            }
            case PageAnswer::Kind::Whole:
                return SendWhole(connection, answer);
            // The timeout becomes the wait rounded up to whole seconds plus the idle time: a 1500
            // ms wait gives 2 s more than kIdleSeconds.
            case PageAnswer::Kind::LongPoll:
                // Silent while it waits: its connection may stay that long.
                MHD_set_connection_option(
                    connection, MHD_CONNECTION_OPTION_TIMEOUT,
                    static_cast<unsigned>(
                        std::chrono::ceil<std::chrono::seconds>(options_.longPollWait).count()) +
                        kIdleSeconds);
                return SendWhole(connection, routes_.LongPollAnswer(answer.after));
            case PageAnswer::Kind::Stream: {
                // The response owns state through EndStream; 1024 is the block size the library
                // asks ReadStream to fill.
                auto* state = new StreamState{&routes_, answer.stream};
                struct MHD_Response* response = MHD_create_response_from_callback(
                    MHD_SIZE_UNKNOWN, 1024, &ReadStream, state, &EndStream);
                // Without a response nothing else will call EndStream, so it is called here.
                if (!response) {
                    EndStream(state);
                    return MHD_NO;
                }
                return Send(connection, answer, response);
            }
        }
        // Reached only for a kind not handled above, which closes the connection.
        return MHD_NO;
    }

    const HttpOptions options_;
    PageRoutes routes_;
    // Guards bodies_, which connection threads reach concurrently through Handle and Completed.
    std::mutex bodiesMutex_;
    std::set<BodyState*> bodies_;
    struct MHD_Daemon* daemon_ = nullptr;
    int port_ = -1;
};

}  // namespace

// On a failed start the error is set, the server is destroyed here and nullptr is returned.
std::unique_ptr<PageServer> StartPageServer(station::StationControl& station,
                                            ledger::Ledger* ledger, const HttpOptions& options,
                                            std::string& error) {
    auto server = std::make_unique<Server>(station, ledger, options);
    if (!server->Start(error)) return nullptr;
    return server;
}

}  // namespace web

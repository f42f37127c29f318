// The page served with the system's HTTP Server API (httpapi.dll): the
// system parses HTTP and owns the connections; one worker here takes each
// request, answers it through PageRoutes and keeps long polls until an
// event or their time is up. Every call is overlapped on one completion
// port, so a slow client never holds the worker. Responses go whole, in
// one call: no stream (Wine has no HttpSendResponseEntityBody), so the
// page takes its events by long poll.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <http.h>
// clang-format on

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "base/WideText_win32.h"
#include "web/HttpOptions.h"
#include "web/PageLimits.h"
#include "web/PageRoutes.h"
#include "web/PageServer.h"
#include "web/RequestTarget.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG_PTR kQueueKey = 1;
constexpr ULONG_PTR kWakeKey = 2;
// Requests read into this much: the request line and headers must fit,
// as on Linux, or the request is refused.
constexpr size_t kReceiveSize = sizeof(HTTP_REQUEST) + PageLimits::kConnectionMemory;
// Long polls held at once, from all and from one address; answers on
// their way. Past them a request gets 503, or waits in the system's queue.
constexpr size_t kMaxWaitingPolls = PageLimits::kMaxConnections;
constexpr size_t kMaxWaitingPollsPerAddress = PageLimits::kMaxConnectionsPerAddress;
constexpr size_t kMaxSending = PageLimits::kMaxConnections;
// Requests asked for at once: a browser fetches the page's files together.
constexpr size_t kReceives = 4;
// How long stopping waits for the system to give back cancelled calls.
constexpr DWORD kStopWaitMs = 3000;

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
    }
    return "";
}

std::string Method(const HTTP_REQUEST& request) {
    switch (request.Verb) {
        case HttpVerbGET:
            return "GET";
        case HttpVerbHEAD:
            return "HEAD";
        case HttpVerbPOST:
            return "POST";
        case HttpVerbPUT:
            return "PUT";
        case HttpVerbDELETE:
            return "DELETE";
        case HttpVerbOPTIONS:
            return "OPTIONS";
        case HttpVerbTRACE:
            return "TRACE";
        case HttpVerbCONNECT:
            return "CONNECT";
        case HttpVerbUnknown:
            if (request.pUnknownVerb)
                return std::string(request.pUnknownVerb, request.UnknownVerbLength);
            break;
        default:
            break;
    }
    return "OTHER";
}

// The peer's address as bytes, to count its long polls; and whether it is
// this machine.
std::string PeerKey(const SOCKADDR* address) {
    if (!address) return {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
    }
    return {};
}

bool PeerIsLoopback(const SOCKADDR* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        const unsigned char* bytes = v6->sin6_addr.s6_addr;
        return memcmp(bytes, loopback, 16) == 0 ||
               (memcmp(bytes, mappedPrefix, 12) == 0 && bytes[12] == 127);
    }
    return false;
}

std::string HeaderText(const HTTP_KNOWN_HEADER& header) {
    return header.pRawValue ? std::string(header.pRawValue, header.RawValueLength) : std::string();
}

// The headers PageRoutes reads, as the system parsed them. The system
// folds a repeated known header into one value, so "given twice" is seen
// for the unknown ones (Origin) only.
PageRequest ReadRequest(const HTTP_REQUEST& request, bool& parsed) {
    PageRequest page;
    page.method = Method(request);
    page.targetLength = request.RawUrlLength;
    RequestTarget target;
    parsed = request.pRawUrl &&
             ParseRequestTarget(std::string_view(request.pRawUrl, request.RawUrlLength), target);
    page.path = std::move(target.path);
    page.query = std::move(target.query);
    const struct {
        HTTP_HEADER_ID id;
        const char* name;
    } known[] = {{HttpHeaderHost, "Host"},
                 {HttpHeaderAuthorization, "Authorization"},
                 {HttpHeaderAccept, "Accept"},
                 {HttpHeaderContentLength, "Content-Length"},
                 {HttpHeaderContentType, "Content-Type"},
                 {HttpHeaderTransferEncoding, "Transfer-Encoding"}};
    for (const auto& [id, name] : known) {
        const HTTP_KNOWN_HEADER& header = request.Headers.KnownHeaders[id];
        if (header.pRawValue) page.headers.emplace_back(name, HeaderText(header));
    }
    for (USHORT i = 0; i < request.Headers.UnknownHeaderCount; ++i) {
        const HTTP_UNKNOWN_HEADER& header = request.Headers.pUnknownHeaders[i];
        page.headers.emplace_back(
            std::string(header.pName ? header.pName : "", header.NameLength),
            std::string(header.pRawValue ? header.pRawValue : "", header.RawValueLength));
    }
    const HTTP_KNOWN_HEADER& length = request.Headers.KnownHeaders[HttpHeaderContentLength];
    const std::string lengthText = HeaderText(length);
    const bool chunked =
        request.Headers.KnownHeaders[HttpHeaderTransferEncoding].pRawValue != nullptr;
    page.hasBody = (length.pRawValue && lengthText != "0") || chunked ||
                   (request.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0;
    if (length.pRawValue && !chunked && !lengthText.empty() && lengthText.size() <= 18 &&
        lengthText.find_first_not_of("0123456789") == std::string::npos) {
        page.contentLength = std::stoll(lengthText);
    }
    return page;
}

PageAnswer Refusal(int status, const std::string& text) {
    PageAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}};
    answer.body = text + "\n";
    return answer;
}

// One overlapped call and what it needs until it completes.
struct Operation {
    enum class Kind { Receive, ReadBody, Send };
    OVERLAPPED overlapped{};
    Kind kind = Kind::Send;
    // Receive, and ReadBody's bytes as they come
    std::unique_ptr<unsigned char[]> buffer;
    // ReadBody: the admitted request and its body so far
    HTTP_REQUEST_ID id = HTTP_NULL_ID;
    PageRequest request;
    std::string body;
    // Send: the answer and the system's view of it, alive until done
    PageAnswer answer;
    std::string status;
    std::string length;
    HTTP_RESPONSE response{};
    std::vector<HTTP_UNKNOWN_HEADER> unknown;
    HTTP_DATA_CHUNK chunk{};
};

struct WaitingPoll {
    HTTP_REQUEST_ID id;
    int64_t after;
    Clock::time_point due;
    std::string peer;
    bool head;
};

class Server final : public PageServer {
public:
    Server(station::StationControl& station, ledger::Ledger* ledger, const HttpOptions& options)
        : options_(options), routes_(station, ledger, options, EventDelivery::LongPollOnly) {}

    ~Server() override {
        // No wake-up from the station's thread once this returns.
        routes_.Close();
        if (worker_.joinable()) {
            stopping_ = true;
            PostQueuedCompletionStatus(port_, 0, kWakeKey, nullptr);
            worker_.join();
        }
        if (group_) HttpCloseUrlGroup(group_);
        if (session_) HttpCloseServerSession(session_);
        if (queue_) HttpCloseRequestQueue(queue_);
        if (port_) CloseHandle(port_);
        if (initialized_) HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr);
    }

    bool Start(std::string& error) {
        const HTTPAPI_VERSION version = HTTPAPI_VERSION_2;
        ULONG code = HttpInitialize(version, HTTP_INITIALIZE_SERVER, nullptr);
        if (code != NO_ERROR)
            return Failed("the system's HTTP server is not available", code, error);
        initialized_ = true;
        if ((code = HttpCreateServerSession(version, &session_, 0)) != NO_ERROR ||
            (code = HttpCreateUrlGroup(session_, &group_, 0)) != NO_ERROR ||
            (code = HttpCreateRequestQueue(version, nullptr, nullptr, 0, &queue_)) != NO_ERROR) {
            return Failed("the system's HTTP server did not start", code, error);
        }
        HTTP_BINDING_INFO binding{};
        binding.Flags.Present = 1;
        binding.RequestQueueHandle = queue_;
        code = HttpSetUrlGroupProperty(group_, HttpServerBindingProperty, &binding, sizeof binding);
        if (code != NO_ERROR) return Failed("the system's HTTP server did not start", code, error);
        SetBounds();
        if (!AddUrl(error)) return false;
        port_ = CreateIoCompletionPort(queue_, nullptr, kQueueKey, 1);
        if (!port_) return Failed("the page's server did not start", GetLastError(), error);
        routes_.OnEvent([this] { PostQueuedCompletionStatus(port_, 0, kWakeKey, nullptr); });
        routes_.ListenToStation();
        worker_ = std::thread([this] { Work(); });
        return true;
    }

    int Port() const override { return boundPort_; }
    std::string Url() const override {
        return "http://" + HostText() + ":" + std::to_string(boundPort_) + "/";
    }

private:
    bool Failed(const std::string& what, ULONG code, std::string& error) const {
        error = "--http " + HostText() + ":" + std::to_string(options_.port) + ": " + what +
                " (error " + std::to_string(code) + ")";
        return false;
    }

    std::string HostText() const {
        return options_.host.find(':') != std::string::npos ? "[" + options_.host + "]"
                                                            : options_.host;
    }

    // The system takes any address for 0.0.0.0 and :: as its wildcard.
    std::string UrlHost() const {
        if (options_.host == "0.0.0.0" || options_.host == "::") return "+";
        return HostText();
    }

    // The system's own bounds, as the Linux server's: requests it holds
    // before the worker takes them, connections, and how long one may
    // idle or take to send its headers. Wine ignores some (stubs), so
    // each is asked for and not relied on.
    void SetBounds() {
        ULONG queueLength = PageLimits::kMaxConnections;
        HttpSetRequestQueueProperty(queue_, HttpServerQueueLengthProperty, &queueLength,
                                    sizeof queueLength, 0, nullptr);
        HTTP_CONNECTION_LIMIT_INFO connections{};
        connections.Flags.Present = 1;
        connections.MaxConnections = PageLimits::kMaxConnections;
        HTTP_QOS_SETTING_INFO qos{HttpQosSettingTypeConnectionLimit, &connections};
        HttpSetUrlGroupProperty(group_, HttpServerQosProperty, &qos, sizeof qos);
        HTTP_TIMEOUT_LIMIT_INFO timeouts{};
        timeouts.Flags.Present = 1;
        timeouts.IdleConnection = static_cast<USHORT>(PageLimits::kIdle.count());
        timeouts.HeaderWait = static_cast<USHORT>(PageLimits::kIdle.count());
        HttpSetUrlGroupProperty(group_, HttpServerTimeoutsProperty, &timeouts, sizeof timeouts);
    }

    // A port the system hands out, for --http 0: the HTTP server takes
    // named ports only.
    int FreePort() const {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
        int port = -1;
        const bool v6 = options_.host.find(':') != std::string::npos;
        SOCKET probe = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (probe != INVALID_SOCKET) {
            sockaddr_storage address{};
            int length = 0;
            if (v6) {
                auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
                in6->sin6_family = AF_INET6;
                inet_pton(AF_INET6, options_.host.c_str(), &in6->sin6_addr);
                length = sizeof *in6;
            } else {
                auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
                in4->sin_family = AF_INET;
                inet_pton(AF_INET, options_.host.c_str(), &in4->sin_addr);
                length = sizeof *in4;
            }
            int boundLength = sizeof address;
            if (bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                getsockname(probe, reinterpret_cast<sockaddr*>(&address), &boundLength) == 0) {
                port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
            }
            closesocket(probe);
        }
        WSACleanup();
        return port;
    }

    bool AddUrl(std::string& error) {
        // A port handed out for 0 may be taken again before we add it.
        const int tries = options_.port == 0 ? 5 : 1;
        ULONG code = NO_ERROR;
        for (int i = 0; i < tries; ++i) {
            const int port = options_.port == 0 ? FreePort() : options_.port;
            if (port <= 0) return Failed("no free port", GetLastError(), error);
            const std::string url = "http://" + UrlHost() + ":" + std::to_string(port) + "/";
            code = HttpAddUrlToUrlGroup(group_, base::WideText(url).c_str(), 0, 0);
            if (code == NO_ERROR) {
                boundPort_ = port;
                return true;
            }
            if (code == ERROR_ACCESS_DENIED) {
                error = UrlReservationMissing(options_, port);
                return false;
            }
            if (code != ERROR_ALREADY_EXISTS && code != ERROR_SHARING_VIOLATION) break;
        }
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_SHARING_VIOLATION) {
            error = "--http " + HostText() + ":" + std::to_string(options_.port) +
                    ": cannot listen there (taken, or not an address of this machine)";
            return false;
        }
        return Failed("the system's HTTP server refused the address", code, error);
    }

    // --- the worker --------------------------------------------------------

    void Work() {
        for (;;) {
            while (!stopping_ && receiving_ < kReceives && sending_ < kMaxSending && Receive()) {
            }
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            const BOOL done =
                GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, WaitTime());
            const DWORD code = done ? NO_ERROR : GetLastError();
            if (overlapped) {
                Completed(reinterpret_cast<Operation*>(overlapped), code);
            } else if (!done && code != WAIT_TIMEOUT) {
                break;  // the port itself failed: nothing more would come
            }
            if (stopping_) break;
            AnswerDuePolls();
        }
        Stop();
    }

    bool Receive() {
        auto operation = std::make_unique<Operation>();
        operation->kind = Operation::Kind::Receive;
        operation->buffer = std::make_unique<unsigned char[]>(kReceiveSize);
        const ULONG code =
            HttpReceiveHttpRequest(queue_, HTTP_NULL_ID, HTTP_RECEIVE_REQUEST_FLAG_COPY_BODY,
                                   reinterpret_cast<HTTP_REQUEST*>(operation->buffer.get()),
                                   kReceiveSize, nullptr, &operation->overlapped);
        if (code == NO_ERROR || code == ERROR_IO_PENDING || code == ERROR_MORE_DATA) {
            // Its completion comes through the port, also when it is done already.
            ++receiving_;
            operation.release();
            return true;
        }
        // Otherwise the queue is closing: the next wake-up ends the worker.
        return false;
    }

    void Completed(Operation* operation, DWORD code) {
        std::unique_ptr<Operation> owned(operation);
        if (operation->kind == Operation::Kind::Send) {
            --sending_;
            return;
        }
        if (operation->kind == Operation::Kind::ReadBody) {
            --reading_;
            if (!stopping_) BodyRead(std::move(owned), code);
            return;
        }
        --receiving_;
        if (stopping_) return;
        const auto* request = reinterpret_cast<const HTTP_REQUEST*>(operation->buffer.get());
        if (code == ERROR_MORE_DATA) {
            // More than a connection may hold on Linux: not read further.
            Send(request->RequestId, Refusal(431, "refused: the request's headers are too long"),
                 true, false);
        } else if (code == NO_ERROR) {
            Serve(*request);
        }
    }

    void Serve(const HTTP_REQUEST& request) {
        bool parsed = false;
        PageRequest page = ReadRequest(request, parsed);
        const bool head = page.method == "HEAD";
        // A body is read only once admitted: the connection goes once one
        // is refused.
        const bool closeAfter = page.hasBody;
        if (!parsed) {
            Send(request.RequestId, Refusal(400, "refused: not a path"), closeAfter, head);
            return;
        }
        // Bound to a loopback address, the page is for this machine alone,
        // whatever address the system took the connection on.
        if (IsLoopbackHost(options_.host) && !PeerIsLoopback(request.Address.pRemoteAddress)) {
            Send(request.RequestId, Refusal(403, "forbidden: not from this machine"), true, head);
            return;
        }
        PageAnswer answer = routes_.Answer(page);
        switch (answer.kind) {
            case PageAnswer::Kind::Whole:
                Send(request.RequestId, std::move(answer), closeAfter, head);
                return;
            case PageAnswer::Kind::Stream:
                // Not asked for: these routes hand out no stream.
                routes_.StreamEnded(answer.stream);
                Send(request.RequestId, Refusal(501, "no event stream here"), closeAfter, head);
                return;
            case PageAnswer::Kind::LongPoll:
                Hold(request, answer.after, head);
                return;
            case PageAnswer::Kind::ReadBody:
                ReadBody(request, std::move(page));
                return;
        }
    }

    // What the system copied with the request (all of a small body, as a
    // rule), then the rest as it comes; at most the Content-Length the
    // routes admitted, which is small.
    void ReadBody(const HTTP_REQUEST& request, PageRequest page) {
        auto operation = std::make_unique<Operation>();
        operation->kind = Operation::Kind::ReadBody;
        operation->id = request.RequestId;
        for (USHORT i = 0; i < request.EntityChunkCount; ++i) {
            const HTTP_DATA_CHUNK& chunk = request.pEntityChunks[i];
            if (chunk.DataChunkType != HttpDataChunkFromMemory) continue;
            operation->body.append(static_cast<const char*>(chunk.FromMemory.pBuffer),
                                   chunk.FromMemory.BufferLength);
        }
        operation->request = std::move(page);
        if ((request.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) == 0) {
            AnswerBody(*operation);
            return;
        }
        ReadMore(std::move(operation));
    }

    void ReadMore(std::unique_ptr<Operation> operation) {
        const size_t expected = static_cast<size_t>(operation->request.contentLength);
        if (operation->body.size() >= expected) {
            AnswerBody(*operation);
            return;
        }
        if (!operation->buffer)
            operation->buffer = std::make_unique<unsigned char[]>(PageLimits::kMaxBody);
        operation->overlapped = OVERLAPPED{};
        const ULONG code = HttpReceiveRequestEntityBody(
            queue_, operation->id, 0, operation->buffer.get(),
            static_cast<ULONG>(expected - operation->body.size()), nullptr, &operation->overlapped);
        if (code == NO_ERROR || code == ERROR_IO_PENDING) {
            ++reading_;
            operation.release();
        } else if (code == ERROR_HANDLE_EOF) {
            AnswerBody(*operation);
        }
        // Otherwise the client went away.
    }

    void BodyRead(std::unique_ptr<Operation> operation, DWORD code) {
        if (code == ERROR_HANDLE_EOF) {
            AnswerBody(*operation);
            return;
        }
        if (code != NO_ERROR) return;  // the client went away
        const DWORD got = operation->overlapped.InternalHigh;
        operation->body.append(reinterpret_cast<const char*>(operation->buffer.get()),
                               std::min<size_t>(got, PageLimits::kMaxBody));
        if (got == 0) {
            AnswerBody(*operation);
            return;
        }
        ReadMore(std::move(operation));
    }

    void AnswerBody(const Operation& operation) {
        // Never more than the length admitted, whatever the system handed over.
        const size_t expected = static_cast<size_t>(operation.request.contentLength);
        const std::string body = operation.body.substr(0, expected);
        Send(operation.id, routes_.AnswerBody(operation.request, body), false,
             operation.request.method == "HEAD");
    }

    void Hold(const HTTP_REQUEST& request, int64_t after, bool head) {
        if (routes_.EventsAfter(after)) {
            Send(request.RequestId, routes_.LongPollNow(after), false, head);
            return;
        }
        const std::string peer = PeerKey(request.Address.pRemoteAddress);
        const size_t fromPeer = static_cast<size_t>(
            std::count_if(waiting_.begin(), waiting_.end(),
                          [&](const WaitingPoll& poll) { return poll.peer == peer; }));
        if (waiting_.size() >= kMaxWaitingPolls || fromPeer >= kMaxWaitingPollsPerAddress) {
            Send(request.RequestId, Refusal(503, "too many waiting requests"), false, head);
            return;
        }
        waiting_.push_back(
            {request.RequestId, after, Clock::now() + options_.longPollWait, peer, head});
    }

    void AnswerDuePolls() {
        const Clock::time_point now = Clock::now();
        std::vector<WaitingPoll> still;
        for (const WaitingPoll& poll : waiting_) {
            if (poll.due <= now || routes_.EventsAfter(poll.after)) {
                Send(poll.id, routes_.LongPollNow(poll.after), false, poll.head);
            } else {
                still.push_back(poll);
            }
        }
        waiting_ = std::move(still);
    }

    DWORD WaitTime() const {
        if (waiting_.empty()) return INFINITE;
        Clock::time_point first = waiting_.front().due;
        for (const WaitingPoll& poll : waiting_) first = std::min(first, poll.due);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        return static_cast<DWORD>(std::max<int64_t>(left, 0));
    }

    void Send(HTTP_REQUEST_ID id, PageAnswer answer, bool closeAfter, bool head) {
        auto operation = std::make_unique<Operation>();
        Operation& op = *operation;
        op.answer = std::move(answer);
        op.status = Reason(op.answer.status);
        HTTP_RESPONSE& response = op.response;
        response.StatusCode = static_cast<USHORT>(op.answer.status);
        response.pReason = op.status.c_str();
        response.ReasonLength = static_cast<USHORT>(op.status.size());
        for (const auto& [name, value] : op.answer.headers) {
            HTTP_HEADER_ID known = HttpHeaderResponseMaximum;
            if (_stricmp(name.c_str(), "Content-Type") == 0) known = HttpHeaderContentType;
            if (_stricmp(name.c_str(), "Cache-Control") == 0) known = HttpHeaderCacheControl;
            if (_stricmp(name.c_str(), "WWW-Authenticate") == 0) known = HttpHeaderWwwAuthenticate;
            if (known != HttpHeaderResponseMaximum) {
                response.Headers.KnownHeaders[known].pRawValue = value.c_str();
                response.Headers.KnownHeaders[known].RawValueLength =
                    static_cast<USHORT>(value.size());
                continue;
            }
            HTTP_UNKNOWN_HEADER header{};
            header.pName = name.c_str();
            header.NameLength = static_cast<USHORT>(name.size());
            header.pRawValue = value.c_str();
            header.RawValueLength = static_cast<USHORT>(value.size());
            op.unknown.push_back(header);
        }
        response.Headers.UnknownHeaderCount = static_cast<USHORT>(op.unknown.size());
        response.Headers.pUnknownHeaders = op.unknown.empty() ? nullptr : op.unknown.data();
        if (!op.answer.body.empty() && !head) {
            op.chunk.DataChunkType = HttpDataChunkFromMemory;
            op.chunk.FromMemory.pBuffer = op.answer.body.data();
            op.chunk.FromMemory.BufferLength = static_cast<ULONG>(op.answer.body.size());
            response.EntityChunkCount = 1;
            response.pEntityChunks = &op.chunk;
        }
        const ULONG flags = closeAfter ? HTTP_SEND_RESPONSE_FLAG_DISCONNECT : 0;
        const ULONG code = HttpSendHttpResponse(queue_, id, flags, &response, nullptr, nullptr,
                                                nullptr, 0, &op.overlapped, nullptr);
        if (code == NO_ERROR || code == ERROR_IO_PENDING) {
            ++sending_;
            operation.release();
        }
        // Otherwise the client went away: nothing is left to answer.
    }

    // Long polls get their answer (none: the feed is closed); every call
    // still out is cancelled and given back before the worker returns.
    void Stop() {
        for (const WaitingPoll& poll : waiting_) {
            Send(poll.id, routes_.LongPollNow(poll.after), false, poll.head);
        }
        waiting_.clear();
        CancelIoEx(queue_, nullptr);
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kStopWaitMs);
        while ((receiving_ > 0 || sending_ > 0 || reading_ > 0) && Clock::now() < until) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            const BOOL done = GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped,
                                                        static_cast<DWORD>(left.count()));
            if (overlapped) {
                Completed(reinterpret_cast<Operation*>(overlapped),
                          done ? NO_ERROR : GetLastError());
            } else if (!done && GetLastError() == WAIT_TIMEOUT) {
                break;
            }
        }
        // A call the system never gave back keeps its memory: it may still write there.
    }

    const HttpOptions options_;
    PageRoutes routes_;
    bool initialized_ = false;
    HTTP_SERVER_SESSION_ID session_ = HTTP_NULL_ID;
    HTTP_URL_GROUP_ID group_ = HTTP_NULL_ID;
    HANDLE queue_ = nullptr;
    HANDLE port_ = nullptr;
    int boundPort_ = -1;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    // The worker's alone.
    size_t receiving_ = 0;
    size_t sending_ = 0;
    size_t reading_ = 0;
    std::vector<WaitingPoll> waiting_;
};

}  // namespace

std::unique_ptr<PageServer> StartPageServer(station::StationControl& station,
                                            ledger::Ledger* ledger, const HttpOptions& options,
                                            std::string& error) {
    auto server = std::make_unique<Server>(station, ledger, options);
    if (!server->Start(error)) return nullptr;
    return server;
}

}  // namespace web

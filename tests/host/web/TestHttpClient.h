// A plain HTTP/1.1 client for the page server's tests: one connection per
// request, "Connection: close", the answer read to its end (or, for a
// stream, handed over as it comes until the receiver says stop).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <strings.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace testhttp {

// Orders header names ignoring case with strcasecmp, so a lookup for "Content-Type" finds a header
// the server sent as "content-type". As the key order of a multimap it also keeps repeated names.
struct CaseInsensitive {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
using Headers = std::multimap<std::string, std::string, CaseInsensitive>;
using Receiver = std::function<bool(const char* data, size_t size)>;

// status stays 0 when no reply was parsed, as in the test's fallback Response.
struct Response {
    int status = 0;
    Headers headers;
    std::string body;
    // Gives the first value of a repeated header, and an empty string when the header is missing.
    std::string get_header_value(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Holds only host, port and time-out. Every call connects anew, so one Client can be used for any
// number of requests in turn.
class Client {
public:
    Client(const std::string& host, int port) : host_(host), port_(port) {}
    // Only whole seconds are kept, and they apply to sockets opened after the call.
    void set_read_timeout(int seconds, int) { timeoutSeconds_ = seconds; }

    std::optional<Response> Get(const char* path, const Headers& headers = {}) {
        return Send("GET", path, headers, nullptr, nullptr);
    }
    std::optional<Response> Get(const char* path, Receiver receiver) {
        return Send("GET", path, {}, nullptr, &receiver);
    }
    std::optional<Response> Post(const char* path, const Headers& headers, const std::string& body,
                                 const char* type) {
        // The type is added to a copy, so a caller's own Content-Type would go out twice.
        Headers all = headers;
        all.emplace("Content-Type", type);
        return Send("POST", path, all, &body, nullptr);
    }
    std::optional<Response> Post(const char* path, const std::string& body, const char* type) {
        return Post(path, Headers{}, body, type);
    }

    // The bytes as given, and whatever the server sends back until it
    // closes or the time-out passes.
    std::optional<std::string> Raw(const std::string& bytes) {
        // A failed connect is the only case that gives no value. A send that fails, or a server
        // that closes without a word, still yields a string, possibly empty, which the tests read
        // as a closed connection.
        int fd = Connect();
        if (fd < 0) return std::nullopt;
        SendAll(fd, bytes);
        std::string answer;
        char buffer[4096];
        ssize_t got;
        while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, got);
        close(fd);
        return answer;
    }

private:
    int Connect() const {
        // IPv4 only, so host_ must be a dotted address.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct timeval timeout {
            timeoutSeconds_, 0
        };
        // Both time-outs are set before connecting, so a server that stalls on either side ends a
        // call after timeoutSeconds_ instead of hanging the test.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // send may take fewer bytes than offered, so it loops. MSG_NOSIGNAL turns a peer's early close
    // into an error return instead of a SIGPIPE that would end the test process.
    static bool SendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    std::optional<Response> Send(const char* method, const char* path, const Headers& headers,
                                 const std::string* body, Receiver* receiver) {
        int fd = Connect();
        if (fd < 0) return std::nullopt;
        std::string request = std::string(method) + " " + path + " HTTP/1.1\r\n";
        // A Host given by the caller replaces the default one, which is how a test sends a foreign
        // name.
        if (headers.find("Host") == headers.end()) {
            request += "Host: " + host_ + ":" + std::to_string(port_) + "\r\n";
        }
        for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
        // Content-Length goes out only with a body, so a GET carries none while a POST with an
        // empty body says 0.
        if (body) request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
        request += "Connection: close\r\n\r\n";
        if (body) request += *body;
        std::optional<Response> response;
        // A failed send leaves the result empty; the socket is closed either way.
        if (SendAll(fd, request)) response = Read(fd, receiver);
        close(fd);
        return response;
    }

    static std::optional<Response> Read(int fd, Receiver* receiver) {
        std::string data;
        char buffer[4096];
        size_t headEnd;
        // Gathers bytes until the blank line that ends the head; a close before it gives no
        // response.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return std::nullopt;
            data.append(buffer, static_cast<size_t>(got));
        }
        Response response;
        const std::string head = data.substr(0, headEnd);
        data.erase(0, headEnd + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string status = head.substr(0, lineEnd);
        // "HTTP/1.1 200" is 12 characters, the shortest status line with its code, which is read
        // from offsets 9 to 11.
        if (status.compare(0, 5, "HTTP/") != 0 || status.size() < 12) return std::nullopt;
        response.status = std::stoi(status.substr(9, 3));
        // Walks the lines after the status line. The last has no CRLF after it, and substr with
        // npos then takes it to the end. Lines without a colon are skipped, and spaces are trimmed
        // only before the value.
        while (lineEnd != std::string::npos) {
            size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(lineEnd + 2, next - lineEnd - 2);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t start = line.find_first_not_of(' ', colon + 1);
                response.headers.emplace(line.substr(0, colon),
                                         start == std::string::npos ? "" : line.substr(start));
            }
            lineEnd = next;
        }
        const bool chunked =
            strcasecmp(response.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
        // The body as it comes, chunks undone; stops when the receiver says so.
        std::string raw = std::move(data);
        bool ended = false;
        for (;;) {
            if (chunked) {
                // Takes each chunk whose size line, data and closing CRLF are all buffered, for
                // example 10 bytes for "5\r\nhello\r\n". An incomplete chunk waits for more bytes,
                // and size 0 ends the body.
                for (;;) {
                    size_t sizeEnd = raw.find("\r\n");
                    if (sizeEnd == std::string::npos) break;
                    size_t size = std::stoul(raw.substr(0, sizeEnd), nullptr, 16);
                    if (raw.size() < sizeEnd + 2 + size + 2) break;
                    const std::string chunk = raw.substr(sizeEnd + 2, size);
                    raw.erase(0, sizeEnd + 2 + size + 2);
                    if (size == 0) {
                        ended = true;
                        break;
                    }
                    response.body += chunk;
                    // A receiver that returns false ends the read at once, with the body gathered
                    // so far.
                    if (receiver && !(*receiver)(chunk.data(), chunk.size())) return response;
                }
            } else {
                // Without chunks, the body runs to the connection's end or the time-out; a piece
                // the receiver refuses is not added to the body.
                if (receiver && !raw.empty() && !(*receiver)(raw.data(), raw.size())) {
                    return response;
                }
                response.body += raw;
                raw.clear();
            }
            if (ended) return response;
            ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            // A close, an error or the time-out returns what has been read, so a stream that never
            // ends costs the full time-out unless the receiver stops it.
            if (got <= 0) return response;
            raw.append(buffer, static_cast<size_t>(got));
        }
    }

    std::string host_;
    int port_;
    // Five seconds unless set_read_timeout changes it.
    int timeoutSeconds_ = 5;
};

}  // namespace testhttp

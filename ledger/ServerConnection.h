// One connection to the ledger's PostgreSQL server: connecting, told apart
// as a server not there (wait) or one that refuses (stop), and statements
// that wait a bounded time for their answer.
#pragma once

#include <stdint.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace ledger {

struct ServerFailure {
    bool unreachable = false;  // the server did not answer in time (else it refused)
    std::string message;
    std::string sqlState;  // of a statement the server refused
};

// The longest a statement, or a lock one waits for, may take on the server;
// an answer that has not come a little after that is one from a server
// that stopped answering.
constexpr int kStatementTimeoutMs = 5000;
constexpr int kLockTimeoutMs = 4000;
constexpr int kAnswerGraceMs = 2000;

class ServerResult {
public:
    explicit ServerResult(PGresult* result = nullptr) : result_(result) {}
    ~ServerResult();
    ServerResult(ServerResult&& other) noexcept : result_(other.result_) {
        other.result_ = nullptr;
    }
    ServerResult& operator=(ServerResult&& other) noexcept;
    ServerResult(const ServerResult&) = delete;
    ServerResult& operator=(const ServerResult&) = delete;

    explicit operator bool() const { return result_ != nullptr; }
    int Rows() const;
    bool Null(int row, int column) const;
    std::string Text(int row, int column) const;
    int64_t Number(int row, int column) const;

private:
    PGresult* result_;
};

class ServerConnection {
public:
    ServerConnection() = default;
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    bool Connected() const;
    // Connects anew (uri as libpq takes it) with the station's time-outs
    // set for the session.
    bool Connect(const std::string& uri, ServerFailure& failure);
    void Close();
    // One statement; nothing, with failure, when it failed. A connection
    // lost or an answer that did not come in time closes it.
    ServerResult Exec(const char* sql, const std::vector<std::optional<std::string>>& params,
                      ServerFailure& failure);
    void Rollback();
    // Statements sent so far, each a round trip to the server.
    uint64_t Sent() const { return sent_; }

private:
    PGconn* connection_ = nullptr;
    std::atomic<uint64_t> sent_{0};
};

}  // namespace ledger

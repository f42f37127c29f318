#include "ledger/ServerConnection.h"

#include <errno.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <chrono>
#include <utility>

#include "ledger/PasswordFile.h"
#include "ledger/SocketWait.h"

namespace ledger {
namespace {

// libpq's texts end in a newline and indent their hints on further lines.
std::string OneLine(const char* text) {
    std::string line;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '\n' || *c == '\t') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += *c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// False for a failed command; the failure then says why.
bool Succeeded(PGconn* connection, PGresult* result, ServerFailure& failure) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlState = state ? state : "";
    // Class 08 is the connection's, 57P the server going away; 55P03 and
    // 57014 a lock or statement past its time-out, which passes once the
    // server is free again.
    failure.unreachable = PQstatus(connection) != CONNECTION_OK || sqlState.rfind("08", 0) == 0 ||
                          sqlState.rfind("57P", 0) == 0 || sqlState == "55P03" ||
                          sqlState == "57014";
    failure.sqlState = sqlState;
    failure.message = OneLine(result ? PQresultErrorMessage(result) : PQerrorMessage(connection));
    if (failure.message.empty()) failure.message = OneLine(PQerrorMessage(connection));
    return false;
}

}  // namespace

ServerResult::~ServerResult() {
    PQclear(result_);
}

ServerResult& ServerResult::operator=(ServerResult&& other) noexcept {
    std::swap(result_, other.result_);
    return *this;
}

int ServerResult::Rows() const {
    return PQntuples(result_);
}

bool ServerResult::Null(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

std::string ServerResult::Text(int row, int column) const {
    return PQgetvalue(result_, row, column);
}

int64_t ServerResult::Number(int row, int column) const {
    return strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

ServerConnection::~ServerConnection() {
    Close();
}

bool ServerConnection::Connected() const {
    return connection_ && PQstatus(connection_) == CONNECTION_OK;
}

void ServerConnection::Close() {
    PQfinish(connection_);
    connection_ = nullptr;
}

bool ServerConnection::Connect(const std::string& uri, ServerFailure& failure) {
    Close();
    // Earlier keywords give way to those of the URI: its connect_timeout wins.
    const char* const keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* const values[] = {"5", "kestrune", uri.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (!connection) {
        failure = {true, "out of memory", ""};
        return false;
    }
    if (PQstatus(connection) != CONNECTION_OK) {
        // What the server said is in its own language: whether it is there
        // is asked of libpq. No answer, or a server that takes no
        // connections now (starting, shutting down), is one not there yet;
        // one that takes connections refused this login, database or
        // option. A server that came up between the two is asked again.
        const PGPing ping = PQpingParams(keywords, values, 1);
        if (ping == PQPING_OK) {
            PQfinish(connection);
            connection = PQconnectdbParams(keywords, values, 1);
            if (!connection) {
                failure = {true, "out of memory", ""};
                return false;
            }
        }
        if (PQstatus(connection) != CONNECTION_OK) {
            const std::string reason = OneLine(PQerrorMessage(connection));
            if (PQconnectionNeedsPassword(connection)) {
                failure = {false,
                           reason + " (the password goes in " + kPasswordFile + " or PGPASSWORD)",
                           ""};
            } else {
                failure = {ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT, reason, ""};
            }
            PQfinish(connection);
            return false;
        }
    }
    connection_ = connection;
    // The station's own bounds, whatever the server's defaults: a lock held
    // elsewhere or a busy server makes a slot fail in seconds, not wait.
    return static_cast<bool>(
        Exec("SELECT set_config('statement_timeout', $1, false), "
             "set_config('lock_timeout', $2, false)",
             {std::to_string(kStatementTimeoutMs) + "ms", std::to_string(kLockTimeoutMs) + "ms"},
             failure));
}

ServerResult ServerConnection::Exec(const char* sql,
                                    const std::vector<std::optional<std::string>>& params,
                                    ServerFailure& failure) {
    if (!connection_) {
        failure = {true, "no connection to the server", ""};
        return ServerResult();
    }
    std::vector<const char*> values;
    for (const std::optional<std::string>& param : params) {
        values.push_back(param ? param->c_str() : nullptr);
    }
    if (!PQsendQueryParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0)) {
        Succeeded(connection_, nullptr, failure);
        if (failure.unreachable) Close();
        return ServerResult();
    }
    ++sent_;
    // The server bounds the statement itself; one that does not answer a
    // while after that has stopped answering (hung, or cut off without the
    // connection closing).
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kStatementTimeoutMs + kAnswerGraceMs);
    PGresult* kept = nullptr;
    for (;;) {
        while (PQisBusy(connection_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            const int ready =
                left > 0 ? WaitReadable(PQsocket(connection_), static_cast<int>(left)) : 0;
            if (ready == 0) {
                PQclear(kept);
                failure = {true,
                           "no answer within " +
                               std::to_string((kStatementTimeoutMs + kAnswerGraceMs) / 1000) + " s",
                           ""};
                Close();
                return ServerResult();
            }
            if (ready < 0 || !PQconsumeInput(connection_)) {
                PQclear(kept);
                Succeeded(connection_, nullptr, failure);
                failure.unreachable = true;
                Close();
                return ServerResult();
            }
        }
        PGresult* next = PQgetResult(connection_);
        if (!next) break;
        // One statement gives one result; a failure wins over another.
        const ExecStatusType status = PQresultStatus(next);
        if (!kept || status == PGRES_FATAL_ERROR) {
            PQclear(kept);
            kept = next;
        } else {
            PQclear(next);
        }
    }
    ServerResult result(kept);
    if (Succeeded(connection_, kept, failure)) return result;
    if (failure.unreachable) Close();
    return ServerResult();
}

void ServerConnection::Rollback() {
    ServerFailure ignored;
    if (connection_) Exec("ROLLBACK", {}, ignored);
}

}  // namespace ledger

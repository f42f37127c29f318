// Many stations' ledger traffic on one PostgreSQL server: each client is a
// station of its own (its own ledger and connections) that numbers, names
// and records new adapters as fast as the server lets it, then known ones
// (at the same stations, then at others); then fifty stations at a line's
// pace. It prints results a second, the ledger's time per adapter (median,
// 99th percentile) and its round trips against the targets;
// it passes or fails nothing but its own errors.
//
//   kestrune-ledger-server-bench --uri URI --work DIR [--seconds S]
// URI: the server's database where the benchmark may create its own.
#include <libpq-fe.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ledger/PostgresLedger.h"

namespace {

using Clock = std::chrono::steady_clock;
// A station's latest adapters plugged again: a retry, a retest.
constexpr size_t kLatestKnown = 200;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool Admin(const std::string& uri, const std::string& sql) {
    PGconn* connection = PQconnectdb(uri.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok) fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(connection));
    PQclear(result);
    PQfinish(connection);
    return ok;
}

struct Figures {
    size_t adapters = 0;
    double seconds = 0;
    std::vector<double> ms;  // the ledger's time of each adapter
    size_t failures = 0;
    std::string firstError;
    uint64_t roundTrips = 0;  // statements sent, all stations together

    double Percentile(double p) const {
        if (ms.empty()) return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
    }
};

// One adapter's ledger calls, as a station's slot makes them.
bool Adapter(ledger::PostgresLedger& ledger, const std::string& station, const std::string& address,
             std::string& error) {
    const std::optional<int64_t> seq = ledger.SequenceFor(address, error);
    if (!seq) return false;
    const std::string name = "B-" + std::to_string(*seq);
    const std::optional<std::string> holder = ledger.ClaimName(name, address, error);
    if (!holder) return false;
    if (!holder->empty()) {
        error = "name " + name + " taken by " + *holder;
        return false;
    }
    ledger::Row row;
    row.station = station;
    row.slot = "1";
    row.address = address;
    row.command = "station";
    row.seq = seq;
    row.name = name;
    row.result = ledger::Outcome::Ok;
    row.changes = {"name"};
    row.seconds = 2.5;
    return ledger.Record(row, error) && error.empty();
}

std::string AddressOf(int client, size_t n) {
    char text[32];
    snprintf(text, sizeof text, "%04X:5B:%06zX", client, n);
    return text;
}

using Stations = std::vector<std::unique_ptr<ledger::PostgresLedger>>;

Stations OpenStations(const std::string& uri, const std::string& work, int clients) {
    Stations stations;
    for (int client = 0; client < clients; ++client) {
        ledger::ServerFailure failure;
        stations.push_back(ledger::PostgresLedger::Open(
            uri, work + "/spool-" + std::to_string(client) + ".sqlite3", false, failure));
        if (!stations.back()) {
            fprintf(stderr, "client %d: %s\n", client, failure.message.c_str());
            exit(1);
        }
    }
    return stations;
}

uint64_t RoundTrips(Stations& stations) {
    uint64_t trips = 0;
    for (auto& station : stations) trips += station->RoundTrips();
    return trips;
}

// The stations for seconds; each paced to perClientRate adapters a second
// (0: as fast as it goes). known: the addresses first to first + count of
// an earlier run.
Figures Run(Stations& stations, double seconds, double perClientRate, bool known, size_t first = 0,
            size_t count = 0) {
    const int clients = static_cast<int>(stations.size());
    Figures figures;
    std::mutex mutex;
    std::vector<std::thread> threads;
    const uint64_t tripsBefore = RoundTrips(stations);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            std::vector<double> ms;
            size_t failures = 0;
            std::string firstError;
            for (size_t n = 0;; ++n) {
                // The clients' adapters spread over the second, as a line's
                // stations do not finish together.
                const double at = (n + static_cast<double>(client) / clients) / perClientRate;
                const auto due = perClientRate > 0
                                     ? start + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(at))
                                     : Clock::now();
                if (due >= end || (known && n >= count) || Clock::now() >= end) break;
                std::this_thread::sleep_until(due);
                const auto one = Clock::now();
                std::string error;
                if (Adapter(*stations[client], "bench-" + std::to_string(client),
                            AddressOf(client, first + n), error)) {
                    ms.push_back(MsSince(one));
                } else {
                    if (firstError.empty()) firstError = error;
                    ++failures;
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            figures.adapters += ms.size();
            figures.ms.insert(figures.ms.end(), ms.begin(), ms.end());
            figures.failures += failures;
            if (figures.firstError.empty()) figures.firstError = firstError;
        });
    }
    for (std::thread& thread : threads) thread.join();
    figures.seconds = MsSince(start) / 1000;
    figures.roundTrips = RoundTrips(stations) - tripsBefore;
    return figures;
}

void Print(const char* what, int clients, const Figures& figures) {
    printf(
        "  %-28s %3d clients %7.0f results/s  ledger per adapter p50 %6.1f ms  p99 %6.1f ms"
        "  %4.2f round trips%s\n",
        what, clients, figures.adapters / figures.seconds, figures.Percentile(0.5),
        figures.Percentile(0.99),
        figures.adapters ? static_cast<double>(figures.roundTrips) / figures.adapters : 0.0,
        figures.failures
            ? ("  " + std::to_string(figures.failures) + " failed: " + figures.firstError).c_str()
            : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::string uri, work;
    double seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--uri")) uri = argv[i + 1];
        if (!strcmp(argv[i], "--work")) work = argv[i + 1];
        if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
    }
    if (uri.empty() || work.empty()) {
        fprintf(stderr, "usage: kestrune-ledger-server-bench --uri URI --work DIR [--seconds S]\n");
        return 2;
    }
    std::filesystem::create_directories(work);
    const std::string base = uri.substr(0, uri.rfind('/') + 1);
    printf("ledger on a PostgreSQL server, each client a station of its own, %.0f s a run:\n",
           seconds);
    double oneClient = 0, sixteen = 0;
    double newTrips = 0, knownHereTrips = 0, knownThereTrips = 0;
    for (int clients : {1, 8, 16, 50}) {
        const std::string database = "bench_clients_" + std::to_string(clients);
        Admin(base + "postgres", "DROP DATABASE IF EXISTS " + database);
        if (!Admin(base + "postgres", "CREATE DATABASE " + database)) return 1;
        const std::string dir = work + "/" + database;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/here");
        std::filesystem::create_directories(dir + "/there");
        Stations here = OpenStations(base + database, dir + "/here", clients);
        const Figures fresh = Run(here, seconds, 0, false);
        Print("new adapters", clients, fresh);
        const size_t each = fresh.adapters / static_cast<size_t>(clients);
        // Plugged again at the station that numbered them, as a retry of
        // its latest ones; then all of them at other stations.
        const size_t latest = std::min<size_t>(each, kLatestKnown);
        const Figures again = Run(here, seconds, 0, true, each - latest, latest);
        Print("known adapters, same station", clients, again);
        here.clear();  // the server's connections are few
        Stations there = OpenStations(base + database, dir + "/there", clients);
        const Figures elsewhere = Run(there, seconds, 0, true, 0, each);
        Print("known adapters, elsewhere", clients, elsewhere);
        if (clients == 1) {
            oneClient = fresh.adapters / fresh.seconds;
            newTrips = static_cast<double>(fresh.roundTrips) / fresh.adapters;
            knownHereTrips = static_cast<double>(again.roundTrips) / again.adapters;
            knownThereTrips = static_cast<double>(elsewhere.roundTrips) / elsewhere.adapters;
        }
        if (clients == 16) sixteen = fresh.adapters / fresh.seconds;
    }
    printf("  round trips, new adapter: %.2f  target <= 3  %s\n", newTrips,
           newTrips <= 3 ? "ok" : "OVER");
    printf("  round trips, known adapter: %.2f at its station  target 1  %s; %.2f elsewhere\n",
           knownHereTrips, knownHereTrips <= 1 ? "ok" : "OVER", knownThereTrips);
    printf("  new adapters, 16 clients against 1: %.1f times  target >= 3  %s\n",
           sixteen / oneClient, sixteen >= 3 * oneClient ? "ok" : "UNDER");

    const std::string database = "bench_paced";
    Admin(base + "postgres", "DROP DATABASE IF EXISTS " + database);
    if (!Admin(base + "postgres", "CREATE DATABASE " + database)) return 1;
    const std::string dir = work + "/" + database;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Stations paced = OpenStations(base + database, dir, 50);
    const Figures figures = Run(paced, 2 * seconds, 80.0 / 50, false);
    Print("new adapters at 80/s", 50, figures);
    printf("  p99 at 50 clients and 80 adapters/s: %.1f ms  target < 20 ms  %s\n",
           figures.Percentile(0.99), figures.Percentile(0.99) < 20 ? "ok" : "OVER");
    return 0;
}

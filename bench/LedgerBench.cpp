// The ledger's query on a line's worth of rows: a ledger of 100,000 rows
// (a few for each of many addresses), then `kestrune-cli ledger list
// --address` as a whole program run, and the query alone in this process.
// It prints figures against the 100 ms target; it passes or fails nothing
// but its own errors.
//
//   kestrune-ledger-bench --cli PROGRAM --work DIR [--runs N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ledger/SqliteLedger.h"

// posix_spawn is handed this process's environment for the CLI run.
extern char** environ;

namespace {

constexpr size_t kRows = 100000;
// Rows go to address i % kAddresses. Address n gets rows n, n + 40,000 and, when n < 20,000, n +
// 80,000. Addresses below 20,000 therefore have three rows and the rest have two.
constexpr size_t kAddresses = 40000;
constexpr double kTargetMs = 100;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Address(size_t n) {
    char text[32];
    // n goes into the last field as six zero-padded hex digits. For example, n = 255 gives
    // "0002:5B:0000FF".
    std::snprintf(text, sizeof text, "0002:5B:%06zX", n);
    return text;
}

bool Fill(ledger::SqliteLedger& ledger, std::string& error) {
    std::vector<ledger::Row> rows;
    for (size_t i = 0; i < kRows; ++i) {
        ledger::Row row;
        char time[32];
        // Day is 1 + i / 6000, hour is (i / 250) % 24, minute is (i / 60) % 60 and second is i %
        // 60. For example, i = 6250 gives day 2, hour 1, minute 44, second 10.
        std::snprintf(time, sizeof time, "2026-12-%02zuT%02zu:%02zu:%02zuZ", 1 + i / 6000,
                      (i / 250) % 24, (i / 60) % 60, i % 60);
        row.time = time;
        row.station = "line-1";
        row.slot = "A" + std::to_string(1 + i % 8);
        row.port = "/dev/kestrune/" + row.slot;
        row.address = Address(i % kAddresses);
        row.firmware = "1.07";
        row.command = "station";
        row.profile = "/srv/line/pump.toml";
        row.profileSha256 = std::string(64, 'c');
        // seq and name derive from the address, so every row of one address shares them.
        row.seq = static_cast<int64_t>(i % kAddresses + 1);
        row.name = "Unit-" + std::to_string(i % kAddresses + 1);
        row.result = i % 3 == 0 ? ledger::Outcome::Unchanged : ledger::Outcome::Ok;
        row.changes = {"name", "baud", "pin"};
        row.pinChanged = true;
        row.backup = "/home/line/.local/state/kestrune/backups/" + row.address + ".psr";
        row.seconds = 2.5;
        rows.push_back(row);
        // Rows are recorded in batches of 10,000, and the final partial batch is flushed at the
        // last row. The first failing batch stops the fill, leaving its message in error.
        if (rows.size() == 10000 || i + 1 == kRows) {
            if (!ledger.RecordAll(rows, error)) return false;
            rows.clear();
        }
    }
    return true;
}

// One whole program run, its output discarded; -1 when it fails.
double RunCliMs(const std::string& cli, const std::string& path, const std::string& address) {
    std::vector<std::string> args = {cli, "ledger", "--ledger", path, "list", "--address", address};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, so writing the listed rows costs little.
    // Standard error is left as it is.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the figure covers process start, the query and exit.
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A failed wait, a signal or any nonzero exit status gives -1, which the caller treats as
    // failure.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return MsSince(start);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value. With 4 values it takes index 2. runs is
    // at least 1, so the vector is never empty.
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string cli, work;
    int runs = 11;
    // Arguments are read in name–value pairs. An unknown name is skipped together with its value,
    // and a trailing lone argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cli") == 0) cli = argv[i + 1];
        if (std::strcmp(argv[i], "--work") == 0) work = argv[i + 1];
        // A non-numeric or zero value becomes 1, so Median and max_element always have an element.
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    if (cli.empty() || work.empty()) {
        std::fprintf(stderr, "usage: kestrune-ledger-bench --cli PROGRAM --work DIR [--runs N]\n");
        return 2;
    }
    const std::string path = work + "/ledger-bench.sqlite3";
    std::error_code ignored;
    // Deletes the database and its WAL and shared-memory files so the fill starts empty. A missing
    // file is not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);

    std::string error;
    std::unique_ptr<ledger::SqliteLedger> ledger = ledger::SqliteLedger::Open(path, true, error);
    // The fill time excludes opening the ledger.
    const Clock::time_point fillStart = Clock::now();
    if (!ledger || !Fill(*ledger, error)) {
        std::fprintf(stderr, "kestrune-ledger-bench: %s\n", error.c_str());
        return 1;
    }
    const double fillMs = MsSince(fillStart);
    // As on a line between results: the file on its own, no writer open.
    ledger.reset();

    // The command-line runs and the in-process queries use the same addresses. Run 0 gives 0, run
    // 1 gives 3571 and run 2 gives 7142.
    auto addressOf = [](int run) { return Address(static_cast<size_t>(run) * 3571 % kAddresses); };
    std::vector<double> cliMs, queryMs;
    for (int run = 0; run < runs; ++run) {
        const double ms = RunCliMs(cli, path, addressOf(run));
        if (ms < 0) {
            std::fprintf(stderr, "kestrune-ledger-bench: %s ledger list failed\n", cli.c_str());
            return 1;
        }
        cliMs.push_back(ms);
    }
    ledger = ledger::SqliteLedger::Open(path, false, error);
    if (!ledger) {
        std::fprintf(stderr, "kestrune-ledger-bench: %s\n", error.c_str());
        return 1;
    }
    size_t found = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string address = addressOf(run);
        ledger::Filter filter;
        filter.address = address;
        std::vector<ledger::Row> rows;
        const Clock::time_point start = Clock::now();
        if (!ledger->List(filter, rows, error)) {
            std::fprintf(stderr, "kestrune-ledger-bench: %s\n", error.c_str());
            return 1;
        }
        queryMs.push_back(MsSince(start));
        // Only the last run's count is kept. By the fill, each address has two or three rows.
        found = rows.size();
    }

    std::printf("ledger of %zu rows, %zu addresses (filled in %.0f ms); %d runs, medians:\n", kRows,
                kAddresses, fillMs, runs);
    std::printf("  %-44s %8s %8s %8s\n", "", "median", "max", "target");
    const double cliMedian = Median(cliMs);
    std::printf("  %-44s %6.1f ms %6.1f ms %5.0f ms  %s\n",
                "kestrune-cli ledger list --address (program)", cliMedian,
                *std::max_element(cliMs.begin(), cliMs.end()), kTargetMs,
                cliMedian < kTargetMs ? "ok" : "OVER");
    std::printf("  %-44s %6.2f ms %6.2f ms\n", "the query alone (rows of one address)",
                Median(queryMs), *std::max_element(queryMs.begin(), queryMs.end()));
    std::printf("  rows an address: %zu\n", found);
    return 0;
}

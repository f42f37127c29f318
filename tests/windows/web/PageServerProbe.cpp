// The page's Windows server as a program, for the end-to-end test that
// asks it over HTTP from outside Wine:
//   PageServerProbe OUT STOP ADDRESS [TOKEN_FILE [LONG_POLL_MS]]
// serves a scripted station, writes "url URL" (or "error MESSAGE") to OUT,
// stops once the file STOP exists and then writes "stopped". Slot A1 holds
// a failed result; each retry of it runs and fails again, told as events.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "web/HttpOptions.h"
#include "web/PageServer.h"

namespace {

// A station with two fixed slots. A1 holds a failed result and A2 is idle. Only the pause flag,
// the operator name and the retry count ever change. Listeners are stored and told under mutex_.
class ScriptedStation : public station::StationControl {
public:
    void Listen(Listener listener) override {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners_.push_back(std::move(listener));
    }
    // A new snapshot is built on every call, so A1's message follows the current retry count.
    // After two retries it reads "retried 2 times".
    station::Snapshot State() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        station::Snapshot snapshot;
        snapshot.station = "wine-line";
        snapshot.profile = "C:\\line\\order.toml";
        snapshot.settings = {{"name", "Unit {seq}"}, {"pin", "set"}};
        station::SlotView failed;
        failed.slot = "A1";
        failed.port = "COM7";
        failed.stage = station::Stage::Unplug;
        failed.last = FailedResult();
        station::SlotView idle;
        idle.slot = "A2";
        idle.port = "COM8";
        snapshot.slots = {failed, idle};
        snapshot.paused = paused_;
        snapshot.operatorName = operator_;
        return snapshot;
    }
    void Pause() override {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = true;
    }
    void Resume() override {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
    }
    // This takes no lock and answers every scanned code with Kept.
    station::ScanAnswer Scan(const std::string&) override {
        station::ScanAnswer answer;
        answer.kind = station::ScanAnswer::Kind::Kept;
        return answer;
    }
    // Any name is accepted, and the error text is never set.
    bool SetOperator(const std::string& name, std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        operator_ = name;
        return true;
    }
    // The cycle runs again and fails again, with its try counted.
    bool Retry(const std::string& slot) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (slot != "A1") return false;
        // The count rises before the result is built, so the first retry already reports "retried
        // 1 times".
        ++retries_;
        // One Event object is reused for all three calls. The Result event still carries stage
        // Connecting, and the final State event still carries the failed result.
        station::Event event;
        event.slot = "A1";
        event.time = "2026-12-17T18:00:00.000Z";
        event.stage = station::Stage::Connecting;
        Tell(event);
        event.kind = station::Event::Kind::Result;
        event.result = FailedResult();
        Tell(event);
        event.kind = station::Event::Kind::State;
        event.stage = station::Stage::Unplug;
        Tell(event);
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    // This reads retries_, so callers hold mutex_.
    station::AdapterRecord FailedResult() const {
        station::AdapterRecord result;
        result.outcome = station::Outcome::Failed;
        result.port = "COM7";
        result.message = "no answer, retried " + std::to_string(retries_) + " times";
        return result;
    }
    void Tell(const station::Event& event) const {
        for (const Listener& listener : listeners_) listener(event);
    }

    bool paused_ = false;
    int retries_ = 0;
    std::string operator_;
};

// The file is opened in append mode and closed for each line, so a reader of OUT sees each line as
// soon as it is written. If the file cannot be opened, the line is dropped.
void Tell(const char* path, const std::string& line) {
    if (FILE* out = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), out);
        std::fclose(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Valid calls have three to five arguments. Any other count, or a failure to resolve options
    // or start the server, exits with 2.
    if (argc < 4 || argc > 6) return 2;
    const char* out = argv[1];
    const std::string stop = argv[2];
    web::HttpOptions options;
    std::string error;
    // When no TOKEN_FILE is given, an empty string is passed.
    if (!web::ResolveHttpOptions(argv[3], argc > 4 ? argv[4] : "", options, error)) {
        Tell(out, "error " + error);
        return 2;
    }
    // LONG_POLL_MS replaces the resolved long-poll wait, in milliseconds.
    if (argc > 5) options.longPollWait = std::chrono::milliseconds(std::stoi(argv[5]));
    ScriptedStation station;
    {
        std::unique_ptr<web::PageServer> server =
            web::StartPageServer(station, nullptr, options, error);
        if (!server) {
            Tell(out, "error " + error);
            return 2;
        }
        // After the URL is written, the loop below checks every 50 ms for the STOP file.
        Tell(out, "url " + server->Url());
        while (GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    }
    Tell(out, "stopped");
    return 0;
}

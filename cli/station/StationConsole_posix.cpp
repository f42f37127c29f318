/*
 * On POSIX, routes SIGINT and SIGTERM to the line's stop request while a StationConsole exists.
 * The constructor saves the previous handlers and the destructor restores them, so only one
 * instance may be active at a time.
 */
#include <signal.h>
#include <unistd.h>

#include "cli/station/StationConsole.h"

namespace cli {

namespace {

// The one station a signal handler can reach; set while it runs.
station::Line* signalledLine = nullptr;

// The handler does no more than call RequestStop on the line.
void OnStopSignal(int) {
    if (signalledLine) signalledLine->RequestStop();
}

}  // namespace

struct StationConsole::System {
    struct sigaction oldInt = {};
    struct sigaction oldTerm = {};
};

// The terminal flag has no use on POSIX.
StationConsole::StationConsole(station::Line& line, bool) : system_(std::make_unique<System>()) {
    signalledLine = &line;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // The old actions are kept so that the destructor can put them back.
    sigaction(SIGINT, &action, &system_->oldInt);
    sigaction(SIGTERM, &action, &system_->oldTerm);
}

StationConsole::~StationConsole() {
    sigaction(SIGINT, &system_->oldInt, nullptr);
    sigaction(SIGTERM, &system_->oldTerm, nullptr);
    // Cleared after the handlers are restored, so a late signal cannot reach a destroyed line.
    signalledLine = nullptr;
}

void StationConsole::EndNow(int code) {
    // _exit skips destructors and atexit handlers and flushes no streams, so callers flush their
    // output first.
    _exit(code);
}

}  // namespace cli

#include "station/ConsoleStop_win32.h"

#include <atomic>

namespace station {
namespace {

// The system's handler takes no context: the one station that listens.
std::atomic<ConsoleStop*> listening{nullptr};

// Windows ends the process when the handler of a closing console returns,
// and at the latest after about five seconds.
constexpr DWORD kCloseWaitMs = 4500;

}  // namespace

ConsoleStop::ConsoleStop(std::function<void()> requestStop)
    : requestStop_(std::move(requestStop)), finished_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    listening.store(this);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

ConsoleStop::~ConsoleStop() {
    SetConsoleCtrlHandler(OnControl, FALSE);
    Finished();
    listening.store(nullptr);
    if (finished_) CloseHandle(finished_);
}

void ConsoleStop::Finished() {
    if (finished_) SetEvent(finished_);
}

BOOL WINAPI ConsoleStop::OnControl(DWORD event) {
    ConsoleStop* stop = listening.load();
    if (!stop) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            stop->requestStop_();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stop->requestStop_();
            stop->requestStop_();
            if (stop->finished_) WaitForSingleObject(stop->finished_, kCloseWaitMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace station

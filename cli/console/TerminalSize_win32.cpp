#include <windows.h>

#include <thread>
#include <utility>

#include "cli/console/TerminalSize.h"

namespace cli {

namespace {

// A console tells no change of its window's size to a program that does
// not read its input (the scanner's reader may): its size is looked at
// this often.
constexpr DWORD kLookMs = 250;

}  // namespace

size_t TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

struct HeldResizeSignal::System {};

HeldResizeSignal::HeldResizeSignal() = default;
HeldResizeSignal::~HeldResizeSignal() = default;

struct ResizeWatch::System {
    std::function<void(size_t)> resized;
    HANDLE stop = nullptr;
    std::thread thread;
};

ResizeWatch::ResizeWatch(std::function<void(size_t columns)> resized)
    : system_(std::make_unique<System>()) {
    System& s = *system_;
    s.resized = std::move(resized);
    s.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s.stop) return;
    s.thread = std::thread([&s] {
        // A change since the caller last looked; the same width is left
        // alone by the one told.
        size_t columns = TerminalColumns();
        s.resized(columns);
        while (WaitForSingleObject(s.stop, kLookMs) == WAIT_TIMEOUT) {
            const size_t now = TerminalColumns();
            if (now == columns) continue;
            columns = now;
            s.resized(columns);
        }
    });
}

ResizeWatch::~ResizeWatch() {
    System& s = *system_;
    if (s.thread.joinable()) {
        SetEvent(s.stop);
        s.thread.join();
    }
    if (s.stop) CloseHandle(s.stop);
}

}  // namespace cli

#include <windows.h>

#include <mutex>
#include <utility>

#include "cli/console/ScannerLines.h"

namespace cli {

namespace {

// What the reader shares with the station: the station may end while the
// reader still sits in ReadFile, and a line read after that goes nowhere.
struct Gate {
    std::mutex mutex;
    bool open = true;
    ScannerLines::LineTaken taken;
};

DWORD WINAPI ReadLines(void* context) {
    std::shared_ptr<Gate> gate(std::move(*static_cast<std::shared_ptr<Gate>*>(context)));
    delete static_cast<std::shared_ptr<Gate>*>(context);
    LineCutter cutter([gate](const std::string& line) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->open) gate->taken(line);
    });
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        char buffer[512];
        DWORD read = 0;
        // Closed, gone or cancelled: no more codes from here; the page may
        // still send them.
        if (!ReadFile(input, buffer, sizeof buffer, &read, nullptr) || read == 0) break;
        cutter.Feed(buffer, read);
    }
    cutter.End();
    return 0;
}

}  // namespace

struct ScannerLines::System {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    HANDLE thread = nullptr;
    HANDLE console = nullptr;  // standard input, while its echo is off
    DWORD savedMode = 0;
};

ScannerLines::ScannerLines(LineTaken taken) : system_(std::make_unique<System>()) {
    system_->gate->taken = std::move(taken);
}

ScannerLines::~ScannerLines() {
    {
        std::lock_guard<std::mutex> lock(system_->gate->mutex);
        system_->gate->open = false;
    }
    if (system_->thread) {
        // The reader keeps what it uses; it ends with the read cancelled, or
        // with the process.
        CancelSynchronousIo(system_->thread);
        CloseHandle(system_->thread);
    }
    RestoreTerminal();
}

bool ScannerLines::Start(std::string& error) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE || input == nullptr) {
        error = "--scan: the station has no standard input to read the scanner from";
        return false;
    }
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) &&
        SetConsoleMode(input,
                       (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
        system_->console = input;
        system_->savedMode = mode;
    }
    auto* context = new std::shared_ptr<Gate>(system_->gate);
    system_->thread = CreateThread(nullptr, 0, ReadLines, context, 0, nullptr);
    if (!system_->thread) {
        delete context;
        error = "--scan: cannot start reading standard input (error " +
                std::to_string(GetLastError()) + ")";
        RestoreTerminal();
        return false;
    }
    return true;
}

void ScannerLines::RestoreTerminal() {
    if (system_->console) SetConsoleMode(system_->console, system_->savedMode);
    system_->console = nullptr;
}

}  // namespace cli

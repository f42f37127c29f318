#include "station/LineWatch.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "station/ComPortWatch_win32.h"
#include "station/LineCore.h"

namespace station {

// A failure's grace outlasts one reading of the list of ports.
static_assert(kWindowsGoneGraceMs > static_cast<int64_t>(ComPortWatch::kPollMs));

struct LineWatch::System {
    std::optional<ComPortWatch> watch;
    HANDLE wake = nullptr;  // auto-reset: one wait ends per wake-up
};

LineWatch::LineWatch() : system_(std::make_unique<System>()) {
    system_->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

LineWatch::~LineWatch() {
    system_->watch.reset();
    if (system_->wake) CloseHandle(system_->wake);
}

bool LineWatch::Start(const std::vector<std::string>& ports, const std::vector<std::string>& dirs,
                      const OwnPortTest& ownPort, std::string& error) {
    if (!dirs.empty()) {
        error =
            "watching a folder for devices needs the Linux build; on Windows name the COM "
            "ports, or none for every one";
        return false;
    }
    if (!system_->wake) {
        error = "cannot make the station's wake-up event";
        return false;
    }
    system_->watch.emplace(ports, ownPort);
    return true;
}

std::vector<SlotPresence> LineWatch::Changes() {
    return system_->watch ? system_->watch->Changes() : std::vector<SlotPresence>{};
}

std::vector<std::string> LineWatch::TakeNotes() {
    // A COM port is one name for one device: only the PC's own are left out.
    return system_->watch ? system_->watch->TakeNotes() : std::vector<std::string>{};
}

void LineWatch::Wake() {
    // Safe from the console's handler thread.
    if (system_->wake) SetEvent(system_->wake);
}

void LineWatch::Wait(int timeoutMs) {
    // The registry's list is read at least this often: some drivers' ports
    // raise no notification.
    const DWORD limit = timeoutMs < 0
                            ? ComPortWatch::kPollMs
                            : std::min<DWORD>(static_cast<DWORD>(timeoutMs), ComPortWatch::kPollMs);
    HANDLE handles[2] = {system_->wake, nullptr};
    DWORD count = 1;
    if (system_->watch && system_->watch->Event()) handles[count++] = system_->watch->Event();
    WaitForMultipleObjects(count, handles, FALSE, limit);
}

}  // namespace station

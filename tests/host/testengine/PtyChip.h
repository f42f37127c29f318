#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "ScriptedChip.h"

namespace testengine_test {

// A scripted chip on the master side of a pseudo-terminal, run by a thread
// on the real clock; the library opens the slave side by its path. Set the
// chip up before Start and look at it after Stop.
class PtyChip {
public:
    PtyChip();
    ~PtyChip();
    PtyChip(const PtyChip&) = delete;
    PtyChip& operator=(const PtyChip&) = delete;

    const std::string& Path() const { return path_; }
    bool Ok() const { return master_ >= 0; }
    void Start();
    void Stop();

    ScriptedChip chip;

private:
    void Run();

    int master_ = -1;
    int slave_ = -1;  // kept open, so the line never hangs up between sessions
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testengine_test

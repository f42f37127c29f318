// Answers the form's message boxes from a thread of its own: reads each
// box's caption and text, presses OK and keeps them in order.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace driver {

struct AnsweredBox {
    std::wstring caption;
    std::wstring text;
    DWORD atMs = 0;  // driver clock when the box was seen
};

class BoxAnswerer {
public:
    BoxAnswerer(HWND form, DWORD startTick);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // Boxes answered since the last call, oldest first.
    std::vector<AnsweredBox> Take();
    // True while a box of the form is still on screen.
    bool BoxOpen() const;

private:
    void Run();
    std::vector<HWND> OpenBoxes() const;

    HWND form_;
    DWORD startTick_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<AnsweredBox> answered_;
    std::set<HWND> seen_;
    std::thread thread_;
};

}  // namespace driver

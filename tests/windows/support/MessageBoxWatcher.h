#pragma once

// Watches this thread for modal boxes (message boxes and the about box) with
// a WH_CBT hook, records each one in the scripted engine's log, and presses
// OK. The product has no test hooks: the boxes are the real ones.
#include <windows.h>

#include <functional>
#include <set>
#include <string>

class MessageBoxWatcher {
public:
    // Dialogs that have an owner are watched, so the form under test (which
    // has none) is never pressed, whenever the watcher was made.
    MessageBoxWatcher();
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    void Ignore(HWND window) { ignored_.insert(window); }
    // Runs on the box before it is dismissed (to read its controls).
    std::function<void(HWND box)> inspect;

    static std::string TextOf(HWND box);
    static std::string CaptionOf(HWND box);

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    void OnActivate(HWND window);

    HHOOK hook_ = nullptr;
    std::set<HWND> ignored_;
    std::set<HWND> seen_;
};

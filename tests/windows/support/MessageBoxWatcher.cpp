/*
 * Installs a WH_CBT hook on the creating thread and routes each window activation to the single
 * live watcher through g_active, because the static hook procedure gets no object pointer.
 * OnActivate keeps only owned windows of the standard dialog class that are neither ignored nor
 * already seen. For each such box it records a MessageBox event with the box's text and caption in
 * the scripted engine, calls inspect if set, and then posts an OK click.
 */
#include "tests/windows/support/MessageBoxWatcher.h"

#include "tests/windows/support/ScriptedTestEngine.h"

namespace {
// One watcher per test thread; the hook procedure has no user pointer.
MessageBoxWatcher* g_active = nullptr;
constexpr int kMessageBoxTextId = 0xFFFF;
}  // namespace

MessageBoxWatcher::MessageBoxWatcher() {
    // g_active is set before the hook is installed, so the first activation already finds a
    // watcher. A newer watcher replaces an older one.
    g_active = this;
    hook_ = SetWindowsHookExA(WH_CBT, &MessageBoxWatcher::Hook, nullptr, GetCurrentThreadId());
}

MessageBoxWatcher::~MessageBoxWatcher() {
    if (hook_) UnhookWindowsHookEx(hook_);
    // g_active is cleared only if it still points here, so destroying an older watcher leaves a
    // newer one attached.
    if (g_active == this) g_active = nullptr;
}

std::string MessageBoxWatcher::TextOf(HWND box) {
    // The first child with id 0xFFFF that has text is the message.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) != kMessageBoxTextId) continue;
        char text[1024] = {};
        GetWindowTextA(child, text, sizeof text);
        if (text[0]) return text;
    }
    return "";
}

std::string MessageBoxWatcher::CaptionOf(HWND box) {
    char caption[512] = {};
    GetWindowTextA(box, caption, sizeof caption);
    return caption;
}

LRESULT CALLBACK MessageBoxWatcher::Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && g_active) g_active->OnActivate(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void MessageBoxWatcher::OnActivate(HWND window) {
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    // Boxes are owned by the form; the form itself has no owner.
    if (std::string(className) != "#32770" || !GetWindow(window, GW_OWNER) ||
        ignored_.count(window) || seen_.count(window)) {
        return;
    }
    // Remembering the handle means a box that is activated again is logged and pressed only once.
    seen_.insert(window);
    scripted::Event e;
    e.op = scripted::Op::MessageBox;
    e.text = TextOf(window);
    e.caption = CaptionOf(window);
    scripted::Engine::Instance().Record(e);
    if (inspect) inspect(window);
    // Posting queues the OK click for the box's own message loop to handle after the hook returns,
    // instead of dismissing the box inside the activation.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
}

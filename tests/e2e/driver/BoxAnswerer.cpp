/*
 * Answers the form's message boxes from a polling thread. Every 20 ms it looks for visible
 * dialog-class windows owned by the form. For each new one it records the caption, the message
 * text and the time since the driver's start tick, then posts an OK click. Take hands the records
 * to the caller under the mutex. The destructor sets the stop flag and joins the thread.
 */
#include "tests/e2e/driver/BoxAnswerer.h"

#include "tests/e2e/driver/Form.h"

#include <iterator>

namespace driver {

namespace {
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr DWORD kPollMs = 20;

struct BoxSearch {
    HWND form;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<BoxSearch*>(param);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    // #32770 is the dialog window class; only visible dialogs owned by the form count, and the
    // form itself is skipped.
    if (std::wstring(className) == L"#32770" && window != search->form &&
        GetWindow(window, GW_OWNER) == search->form && IsWindowVisible(window)) {
        search->boxes.push_back(window);
    }
    // TRUE keeps the enumeration going so every box of the thread is collected.
    return TRUE;
}

std::wstring MessageTextOf(HWND box) {
    // The first child with id 0xFFFF that has text is the message.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) != kMessageBoxTextId) continue;
        std::wstring text = TextOf(child);
        if (!text.empty()) return text;
    }
    return L"";
}
}  // namespace

BoxAnswerer::BoxAnswerer(HWND form, DWORD startTick)
    : form_(form), startTick_(startTick), thread_([this] { Run(); }) {}

BoxAnswerer::~BoxAnswerer() {
    stop_ = true;
    thread_.join();
}

std::vector<HWND> BoxAnswerer::OpenBoxes() const {
    BoxSearch search{form_, {}};
    DWORD thread = GetWindowThreadProcessId(form_, nullptr);
    // A destroyed form yields thread 0 and so an empty list.
    if (thread) EnumThreadWindows(thread, &CollectBox, reinterpret_cast<LPARAM>(&search));
    return search.boxes;
}

bool BoxAnswerer::BoxOpen() const {
    return !OpenBoxes().empty();
}

std::vector<AnsweredBox> BoxAnswerer::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<AnsweredBox> taken;
    taken.swap(answered_);
    return taken;
}

void BoxAnswerer::Run() {
    while (!stop_) {
        {
            // Forget closed boxes, so that a handle used again is a new box.
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = seen_.begin(); it != seen_.end();) {
                // erase returns the following element, so the loop advances either way.
                it = IsWindow(*it) ? std::next(it) : seen_.erase(it);
            }
        }
        for (HWND box : OpenBoxes()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A box already recorded but still open is neither recorded nor clicked again.
                if (seen_.count(box)) continue;
                seen_.insert(box);
                // DWORD subtraction keeps the elapsed time right even when GetTickCount wraps.
                answered_.push_back(
                    {CaptionOf(box), MessageTextOf(box), GetTickCount() - startTick_});
            }
            // Posted rather than sent, so the polling thread does not wait for the box to handle
            // the click.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        }
        Sleep(kPollMs);
    }
}

}  // namespace driver

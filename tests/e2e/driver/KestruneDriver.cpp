// Drives the configuration form of a running Kestrune.exe from outside, as a
// user would: finds the form, presses buttons by id, answers message boxes,
// reads the controls. Commands run in the order given; each prints one JSON
// line. The first failing command ends the run with exit status 1.
//
//   KestruneDriver [--timeout SECONDS] command...
//     wait-form              wait until the form is on screen
//     press ID               click a button and wait until its command is done
//     set-text ID TEXT       set an edit's text
//     select ID INDEX        select a list item (-1: none)
//     check ID STATE         click a check box or radio until its state is STATE
//     dump                   every control: id, class, text, selection, check, enabled
//     messages               every message box answered so far, in order
//     close                  end the form with Cancel and wait until it is gone
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/driver/BoxAnswerer.h"
#include "tests/e2e/driver/Form.h"
#include "tests/e2e/driver/Json.h"

namespace driver {
namespace {

constexpr DWORD kPollMs = 20;

struct Arguments {
    std::vector<std::wstring> words;
    size_t next = 0;
    bool Has(size_t count) const { return next + count <= words.size(); }
    std::wstring Take() { return words[next++]; }
};

bool ParseInt(const std::wstring& text, int* value) {
    wchar_t* end = nullptr;
    long parsed = std::wcstol(text.c_str(), &end, 0);
    if (text.empty() || *end != L'\0') return false;
    *value = static_cast<int>(parsed);
    return true;
}

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

void PrintLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string BoxesJson(const std::vector<AnsweredBox>& boxes) {
    std::string json = "[";
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (i) json += ",";
        json += "{\"caption\":" + JsonString(boxes[i].caption) +
                ",\"text\":" + JsonString(boxes[i].text) +
                ",\"at_ms\":" + std::to_string(boxes[i].atMs) + "}";
    }
    return json + "]";
}

std::string ControlJson(const ControlState& c) {
    return "{\"id\":" + std::to_string(c.id) + ",\"class\":" + JsonString(c.className) +
           ",\"text\":" + JsonString(c.text) + ",\"sel\":" + std::to_string(c.selection) +
           ",\"count\":" + std::to_string(c.count) + ",\"check\":" + std::to_string(c.check) +
           ",\"enabled\":" + (c.enabled ? "true" : "false") +
           ",\"visible\":" + (c.visible ? "true" : "false") + "}";
}

class Driver {
public:
    explicit Driver(DWORD timeoutMs) : timeoutMs_(timeoutMs), start_(GetTickCount()) {}

    // Runs one command; false with the reason printed when it failed.
    bool Run(Arguments& args) {
        std::wstring name = args.Take();
        command_ = Narrow(name);
        if (name == L"wait-form") return WaitForm();
        if (name == L"dump") return Attach() && Dump();
        if (name == L"messages") return Attach() && Messages();
        if (name == L"close") return Attach() && Close();
        int id = 0;
        if (name == L"press" || name == L"set-text" || name == L"select" || name == L"check") {
            size_t needed = name == L"press" ? 1 : 2;
            if (!args.Has(needed) || !ParseInt(args.Take(), &id)) {
                return Fail("expects a control id" +
                            std::string(needed == 2 ? " and a value" : ""));
            }
            if (!Attach()) return false;
            if (name == L"press") return Press(id);
            std::wstring value = args.Take();
            if (name == L"set-text") return SetText(id, value);
            int number = 0;
            if (!ParseInt(value, &number)) return Fail("expects a number");
            return name == L"select" ? Select(id, number) : Check(id, number);
        }
        return Fail("unknown command");
    }

    bool Fail(const std::string& reason) {
        PrintLine("{\"cmd\":" + JsonString(command_) + ",\"error\":" + JsonString(reason) + "}");
        return false;
    }

private:
    DWORD Now() const { return GetTickCount() - start_; }

    bool Attach() {
        if (form_ && form_->Exists()) return true;
        HWND window = Form::Find();
        if (!window) return Fail("the form is not on screen");
        StartAnswering(window);
        return true;
    }

    void StartAnswering(HWND window) {
        answerer_.reset();
        form_ = std::make_unique<Form>(window);
        answerer_ = std::make_unique<BoxAnswerer>(window, start_);
    }

    // Collects the boxes answered so far into the run's list; returns them.
    std::vector<AnsweredBox> Collect() {
        std::vector<AnsweredBox> fresh = answerer_->Take();
        all_.insert(all_.end(), fresh.begin(), fresh.end());
        return fresh;
    }

    bool WaitForm() {
        DWORD begin = Now();
        HWND window = nullptr;
        while (!(window = Form::Find())) {
            if (Now() - begin > timeoutMs_) return Fail("no form within the time-out");
            Sleep(kPollMs);
        }
        // The form is usable once its dialog procedure answers.
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs_, &ignored)) {
            return Fail("the form does not answer");
        }
        StartAnswering(window);
        PrintLine("{\"cmd\":\"wait-form\",\"ms\":" + std::to_string(Now() - begin) +
                  ",\"caption\":" + JsonString(form_->Caption()) + "}");
        return true;
    }

    // Sends the click and waits for the handler to return: the sending
    // thread blocks until then, while the answerer's thread presses OK on
    // every box the command shows meanwhile.
    bool Click(int id, DWORD* elapsedMs) {
        HWND button = form_->Control(id);
        if (!button) return Fail("no such control");
        if (!IsWindowEnabled(button)) return Fail("the button is disabled");
        DWORD begin = Now();
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(form_->Window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(button), SMTO_NORMAL, timeoutMs_,
                                 &ignored)) {
            if (!form_->Exists()) return Fail("the form went away");
            return Fail("the command did not end within the time-out");
        }
        while (answerer_->BoxOpen()) {
            if (Now() - begin > timeoutMs_) return Fail("a message box stays open");
            Sleep(kPollMs);
        }
        *elapsedMs = Now() - begin;
        return true;
    }

    bool Press(int id) {
        DWORD elapsed = 0;
        if (!Click(id, &elapsed)) return false;
        PrintLine("{\"cmd\":\"press\",\"id\":" + std::to_string(id) + ",\"ms\":" +
                  std::to_string(elapsed) + ",\"messages\":" + BoxesJson(Collect()) + "}");
        return true;
    }

    bool SetText(int id, const std::wstring& text) {
        std::string error;
        if (!form_->SetText(id, text, &error)) return Fail(error);
        PrintLine("{\"cmd\":\"set-text\",\"id\":" + std::to_string(id) +
                  ",\"text\":" + JsonString(text) + "}");
        return true;
    }

    bool Select(int id, int index) {
        std::string error;
        if (!form_->Select(id, index, &error)) return Fail(error);
        PrintLine("{\"cmd\":\"select\",\"id\":" + std::to_string(id) +
                  ",\"sel\":" + std::to_string(index) + "}");
        return true;
    }

    // A click of an automatic check box or radio button toggles or checks it
    // and then notifies the form; the driver does the same, so the form's
    // handlers run as they would for the user.
    bool Check(int id, int state) {
        HWND button = form_->Control(id);
        if (!button) return Fail("no such control");
        if (!IsWindowEnabled(button)) return Fail("the button is disabled");
        LONG style = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
        bool radio = style == BS_AUTORADIOBUTTON;
        if (!radio && style != BS_AUTOCHECKBOX) return Fail("not a check box or radio button");
        if (radio && state != 1) return Fail("a radio button is unchecked by its neighbour");
        DWORD_PTR current = 0;
        SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_NORMAL, timeoutMs_, &current);
        DWORD elapsed = 0;
        if (static_cast<int>(current) != state || radio) {
            if (radio) UncheckGroupOf(button);
            SendMessageTimeoutW(button, BM_SETCHECK, static_cast<WPARAM>(state), 0, SMTO_NORMAL,
                                timeoutMs_, &current);
            if (!Click(id, &elapsed)) return false;
        }
        PrintLine("{\"cmd\":\"check\",\"id\":" + std::to_string(id) + ",\"check\":" +
                  std::to_string(state) + ",\"messages\":" + BoxesJson(Collect()) + "}");
        return true;
    }

    void UncheckGroupOf(HWND button) {
        HWND form = form_->Window();
        for (HWND other = GetNextDlgGroupItem(form, button, FALSE); other && other != button;
             other = GetNextDlgGroupItem(form, other, FALSE)) {
            if ((GetWindowLongW(other, GWL_STYLE) & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(other, BM_SETCHECK, BST_UNCHECKED, 0, SMTO_NORMAL, timeoutMs_,
                                &ignored);
        }
    }

    bool Dump() {
        std::string json =
            "{\"cmd\":\"dump\",\"caption\":" + JsonString(form_->Caption()) + ",\"controls\":[";
        std::vector<ControlState> controls = form_->Controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            if (i) json += ",";
            json += ControlJson(controls[i]);
        }
        PrintLine(json + "]}");
        return true;
    }

    bool Messages() {
        Collect();
        PrintLine("{\"cmd\":\"messages\",\"messages\":" + BoxesJson(all_) + "}");
        return true;
    }

    bool Close() {
        DWORD begin = Now();
        PostMessageW(form_->Window(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        while (form_->Exists()) {
            if (Now() - begin > timeoutMs_) return Fail("the form stays open");
            Sleep(kPollMs);
        }
        PrintLine("{\"cmd\":\"close\",\"ms\":" + std::to_string(Now() - begin) +
                  ",\"messages\":" + BoxesJson(Collect()) + "}");
        return true;
    }

    DWORD timeoutMs_;
    DWORD start_;
    std::string command_;
    std::unique_ptr<Form> form_;
    std::unique_ptr<BoxAnswerer> answerer_;
    std::vector<AnsweredBox> all_;
};

int Usage() {
    std::fputs(
        "usage: KestruneDriver [--timeout SECONDS] command...\n"
        "  wait-form | press ID | set-text ID TEXT | select ID INDEX | check ID STATE |\n"
        "  dump | messages | close\n",
        stderr);
    return 2;
}

}  // namespace
}  // namespace driver

int main() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    driver::Arguments args;
    for (int i = 1; i < count; ++i) args.words.push_back(argv[i]);
    LocalFree(argv);

    int timeoutSeconds = 60;
    if (args.Has(2) && args.words[0] == L"--timeout") {
        args.next = 1;
        if (!driver::ParseInt(args.Take(), &timeoutSeconds) || timeoutSeconds <= 0) {
            return driver::Usage();
        }
    }
    if (!args.Has(1)) return driver::Usage();

    driver::Driver drive(static_cast<DWORD>(timeoutSeconds) * 1000);
    while (args.Has(1)) {
        if (!drive.Run(args)) return 1;
    }
    return 0;
}

#include "programs/ProcessRunner.h"
#include "programs/SystemProcess.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <thread>

#include "base/WideText_win32.h"
#include "programs/WindowsCommandLine.h"

namespace programs {
namespace {

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { reset(); }
    void reset() {
        if (valid()) CloseHandle(handle_);
        handle_ = nullptr;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// A batch file runs through cmd.exe, which reads its own meaning into
// '&', '|' and '^' of any argument (the label's path among them).
bool IsBatchFile(const std::string& program) {
    std::string lower = program;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto endsWith = [&](const char* suffix) {
        const std::string s(suffix);
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    return endsWith(".bat") || endsWith(".cmd");
}

void ReadWaiting(HANDLE pipe, std::string& complaint) {
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[512];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
            got == 0) {
            return;
        }
        if (complaint.size() < 4096) complaint.append(buffer, got);
    }
}

// Hands input to the program on a thread of its own: a pipe's write blocks
// while the program does not read, and the time-out must still come. Ends
// once all went or the program's end of the pipe is gone.
class InputFeeder {
public:
    InputFeeder() = default;
    ~InputFeeder() { Join(); }
    InputFeeder(const InputFeeder&) = delete;
    InputFeeder& operator=(const InputFeeder&) = delete;
    void Start(HANDLE pipe, const std::string& input) {
        thread_ = std::thread([this, pipe, &input] {
            size_t offset = 0;
            while (offset < input.size()) {
                DWORD wrote = 0;
                const DWORD chunk =
                    static_cast<DWORD>(std::min<size_t>(input.size() - offset, 1 << 16));
                if (!WriteFile(pipe, input.data() + offset, chunk, &wrote, nullptr) || wrote == 0) {
                    break;
                }
                offset += wrote;
            }
            CloseHandle(pipe);
            done_ = true;
        });
    }
    bool Done() const { return !thread_.joinable() || done_; }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

bool RunSystemProcess(const std::vector<std::string>& words, const std::string* input,
                      int timeoutMs, std::string& error) {
    std::optional<std::string> line = WindowsCommandLine(words, error);
    if (!line) return false;
    const std::string& program = words[0];
    if (IsBatchFile(program)) {
        error = "cannot run " + program +
                ": a batch file would hand its arguments to cmd.exe; give a program";
        return false;
    }

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    Handle inRead, inWrite;
    if (input) {
        if (!CreatePipe(inRead.out(), inWrite.out(), &inherited, 0) ||
            !SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0)) {
            error = "cannot run " + program + " (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
    } else {
        *inRead.out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
    }
    Handle nothingOut(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, OPEN_EXISTING, 0, nullptr));
    Handle errRead, errWrite;
    if (!inRead.valid() || !nothingOut.valid() ||
        !CreatePipe(errRead.out(), errWrite.out(), &inherited, 0) ||
        !SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0)) {
        error = "cannot run " + program + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Everything it starts joins its job, so the time-out ends them all.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) {
        error = "cannot run " + program + ": no job object (error " +
                std::to_string(GetLastError()) + ")";
        return false;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.get();
    startup.hStdOutput = nothingOut.get();
    startup.hStdError = errWrite.get();
    std::wstring commandLine = base::WideText(*line);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        const DWORD code = GetLastError();
        error = "cannot run " + program +
                (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                     ? std::string(": not found")
                     : " (error " + std::to_string(code) + ")");
        return false;
    }
    Handle processHandle(process.hProcess);
    Handle thread(process.hThread);
    if (!AssignProcessToJobObject(job.get(), processHandle.get())) {
        const DWORD code = GetLastError();
        TerminateProcess(processHandle.get(), 1);
        error = "cannot run " + program + " in a job (error " + std::to_string(code) + ")";
        return false;
    }
    ResumeThread(thread.get());
    // Ours closed, so only the program's ends of the pipes stay open.
    errWrite.reset();
    inRead.reset();
    InputFeeder feeder;
    if (input) {
        // The feeder closes it.
        HANDLE pipe = inWrite.get();
        *inWrite.out() = nullptr;
        feeder.Start(pipe, *input);
    }

    // Its complaints while it runs; a command that hangs is ended at the
    // time-out with all it started, so no slot waits for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string complaint;
    DWORD waited = WAIT_TIMEOUT;
    while (waited == WAIT_TIMEOUT) {
        ReadWaiting(errRead.get(), complaint);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        waited = WaitForSingleObject(processHandle.get(),
                                     static_cast<DWORD>(std::min<int64_t>(left.count(), 20)));
    }
    if (waited != WAIT_OBJECT_0) {
        TerminateJobObject(job.get(), 1);
        WaitForSingleObject(processHandle.get(), 5000);
        // Its end of the pipe went with it: the feeder's write fails.
        feeder.Join();
        error = program + " did not end within " + std::to_string(timeoutMs / 1000) +
                " s and was stopped";
        return false;
    }
    ReadWaiting(errRead.get(), complaint);
    // Its end of the pipe is closed with it, unless something it started
    // holds it without reading: that is ended, so the feeder returns.
    for (int i = 0; i < 50 && !feeder.Done(); ++i) Sleep(20);
    if (!feeder.Done()) TerminateJobObject(job.get(), 1);
    feeder.Join();
    DWORD status = 1;
    GetExitCodeProcess(processHandle.get(), &status);
    if (status == 0) return true;
    error = program + " failed with exit status " + std::to_string(status);
    const std::string first = ComplaintLine(complaint);
    if (!first.empty()) error += ": " + first;
    return false;
}

}  // namespace programs

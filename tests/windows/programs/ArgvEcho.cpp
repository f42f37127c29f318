// The other end of the process runner's tests: what a Windows program
// finds on its command line.
//   ArgvEcho echo OUT ARGS...   writes each word of its line, one a line, to OUT
//   ArgvEcho fail               says why on standard error, exits 3
//   ArgvEcho stdin OUT          copies its standard input to OUT
//   ArgvEcho hang PIDFILE       starts a copy of itself that hangs, writes
//                               that copy's process id to PIDFILE, hangs
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words || count < 2) return 2;
    const std::wstring mode = words[1];
    if (mode == L"echo" && count >= 3) {
        FILE* out = _wfopen(words[2], L"wb");
        if (!out) return 2;
        for (int i = 3; i < count; ++i) {
            char text[4096];
            const int size =
                WideCharToMultiByte(CP_UTF8, 0, words[i], -1, text, sizeof text, nullptr, nullptr);
            std::fprintf(out, "%s\n", size > 0 ? text : "?");
        }
        std::fclose(out);
        return 0;
    }
    if (mode == L"stdin" && count >= 3) {
        FILE* out = _wfopen(words[2], L"wb");
        if (!out) return 2;
        char buffer[4096];
        DWORD got = 0;
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::fwrite(buffer, 1, got, out);
        }
        std::fclose(out);
        return 0;
    }
    if (mode == L"fail") {
        std::fputs("the printer is off\r\nand more\r\n", stderr);
        return 3;
    }
    if (mode == L"hang" && count >= 3) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = std::wstring(L"\"") + self + L"\" hang-alone";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &child)) {
            return 2;
        }
        FILE* out = _wfopen(words[2], L"wb");
        if (!out) return 2;
        std::fprintf(out, "%lu\n", child.dwProcessId);
        std::fclose(out);
        Sleep(INFINITE);
    }
    if (mode == L"hang-alone") Sleep(INFINITE);
    return 2;
}

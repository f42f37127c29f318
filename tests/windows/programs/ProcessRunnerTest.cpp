/*
 * Tests WindowsCommandLine and RunProcess against ArgvEcho.exe, which is built beside this test.
 * Awkward words must survive quoting, both when CommandLineToArgvW reads them back and when the
 * real program echoes them. Each failure must produce an error that starts with a fixed message.
 * Standard input must arrive whole, or be left unread without stalling the runner. A timeout must
 * end both the program and the child it started. TempFolder gives each test a per-process scratch
 * folder, which is deleted with its contents when the folder object is destroyed.
 */
#include "programs/ProcessRunner.h"

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "programs/WindowsCommandLine.h"

namespace programs {
namespace {

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(),
                                         static_cast<int>(wide.size()));
    // The count includes the terminating null, so one character is dropped: "ab" gives 3, and the
    // string is cut to 2. A failed call returns 0 and leaves the string empty. The buffer of
    // size()+1 is enough because UTF-8 never yields more UTF-16 units than it has bytes.
    wide.resize(size > 0 ? static_cast<size_t>(size - 1) : 0);
    return wide;
}

std::string Narrow(const wchar_t* text) {
    char buffer[4096];
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    // Text longer than the 4096-byte buffer fails the conversion and yields an empty string.
    return size > 0 ? std::string(buffer) : std::string();
}

// Beside this test in the build tree.
std::string Beside(const char* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string path = Narrow(self);
    return path.substr(0, path.find_last_of('\\') + 1) + name;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path_ = Narrow(base) + "kestrune runner " + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(Wide(path_).c_str(), nullptr);
    }
    ~TempFolder() {
        // SHFileOperationW reads pFrom as a list that ends with two nulls: the appended L'\0' and
        // the string's own terminator form that pair.
        std::wstring from = Wide(path_) + L'\0';
        SHFILEOPSTRUCTW remove{};
        remove.wFunc = FO_DELETE;
        remove.pFrom = from.c_str();
        // FOF_NO_UI keeps the delete from showing any dialog or confirmation during a test run.
        remove.fFlags = FOF_NO_UI;
        SHFileOperationW(&remove);
    }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// Words that a shell or a careless quoting would change.
const std::vector<std::string> kAwkwardWords = {
    "plain",           "two words",    "",
    "say \"hi\"",      "&|^<>%PATH%!", "tail\\",
    "C:\\my labels\\", "a\\\\\"b",     "label 0002-5B-12A1B2 & \"x\" | ^y.txt",
};

TEST(WindowsCommandLine, CommandLineToArgvWReadsTheWordsBack) {
    std::vector<std::string> words = {"C:\\Program Files\\lp\\lp.exe"};
    words.insert(words.end(), kAwkwardWords.begin(), kAwkwardWords.end());
    std::string error;
    const std::optional<std::string> line = WindowsCommandLine(words, error);
    ASSERT_TRUE(line) << error;
    int count = 0;
    // The whole line, program path included, is parsed back, and the comparison below expects
    // every word unchanged.
    wchar_t** read = CommandLineToArgvW(Wide(*line).c_str(), &count);
    ASSERT_NE(read, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(Narrow(read[i]));
    LocalFree(read);
    EXPECT_EQ(back, words) << *line;
}

TEST(ProcessRunner, TheProgramGetsEveryWordAsItWasGiven) {
    TempFolder folder;
    const std::string out = folder.File("argv.txt");
    std::vector<std::string> words = {Beside("ArgvEcho.exe"), "echo", out};
    words.insert(words.end(), kAwkwardWords.begin(), kAwkwardWords.end());
    std::string error;
    ASSERT_TRUE(RunProcess(words, 30000, error)) << error;
    std::string expected;
    for (const std::string& word : kAwkwardWords) expected += word + "\n";
    EXPECT_EQ(ReadText(out), expected);
}

TEST(ProcessRunner, AFailureSaysWhy) {
    const std::string echo = Beside("ArgvEcho.exe");
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"kestrune-no-such-printer.exe", "x"},
         "cannot run kestrune-no-such-printer.exe: not found"},
        {{echo, "fail"}, echo + " failed with exit status 3: the printer is off"},
        {{"print label.cmd", "x & y"}, "cannot run print label.cmd: a batch file"},
        {{"lp\"x.exe"}, "a program's name cannot hold a double quote"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(RunProcess(c.words, 30000, error)) << c.words[0];
        // rfind at position 0 can only match at the start, so this checks that the error begins
        // with the message and allows anything after it.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// The result hook's JSON: all of it, also past a pipe's buffer, and a
// program that reads none of it neither blocks nor fails the runner.
TEST(ProcessRunner, TheProgramReadsItsInputWholeOrLeavesIt) {
    TempFolder folder;
    const std::string out = folder.File("stdin.txt");
    const std::string echo = Beside("ArgvEcho.exe");
    std::string input = "{\"schema\":1,\"unit\":\"SN 1 & | ^\"}\n";
    // The 200000 bytes go well beyond what a single write to the child's input could hold without
    // the child reading.
    input += std::string(200000, 'x');
    std::string error;
    ASSERT_TRUE(RunProcess({echo, "stdin", out}, input, 30000, error)) << error;
    EXPECT_EQ(ReadText(out), input);
    // The fail mode never reads its input, so this checks that the runner still reports exit
    // status 3 instead of stalling on the unread bytes.
    EXPECT_FALSE(RunProcess({echo, "fail"}, input, 30000, error));
    EXPECT_EQ(error.rfind(echo + " failed with exit status 3: the printer is off", 0), 0u) << error;
}

TEST(ProcessRunner, AtTheTimeOutTheProgramAndWhatItStartedAreEnded) {
    TempFolder folder;
    const std::string pidFile = folder.File("child.pid");
    const std::string echo = Beside("ArgvEcho.exe");
    std::string error;
    // Long enough for Wine to start both programs on a loaded machine.
    EXPECT_FALSE(RunProcess({echo, "hang", pidFile}, 8000, error));
    // The 8000 ms limit appears in the message as whole seconds.
    EXPECT_EQ(error, echo + " did not end within 8 s and was stopped");

    const std::string pid = ReadText(pidFile);
    ASSERT_FALSE(pid.empty()) << "the hanging program started no child in time";
    // A null handle is treated as the child already being gone. An open handle must be signalled
    // within 10 s, which means the child ended.
    HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(pid));
    if (child) {
        EXPECT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0) << "its child still runs";
        CloseHandle(child);
    }
}

}  // namespace
}  // namespace programs

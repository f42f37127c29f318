// The real kestrune-adapter run by a test: started with its arguments, its
// ready line and standard error read through pipes, stopped by SIGTERM.
// The including target defines KESTRUNE_ADAPTER_PROGRAM.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "link/Link.h"
#include "tests/host/common/TempDir.h"

namespace testadapter {

constexpr int kPatienceMs = 5000;

inline link::TimeMs NowMs() {
    return static_cast<link::TimeMs>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
}

// Reads fd until done says so or the patience runs out.
inline bool ReadUntil(int fd, std::string& got,
                      const std::function<bool(const std::string&)>& done) {
    const link::TimeMs end = NowMs() + kPatienceMs;
    while (!done(got)) {
        const link::TimeMs now = NowMs();
        if (now >= end) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(end - now)) <= 0) continue;
        char buffer[1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return done(got);
        got.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Waits until the file holds text (the trace is flushed a line at a time)
// or the patience runs out.
inline bool WaitForText(const std::string& path, const std::string& text) {
    const link::TimeMs end = NowMs() + kPatienceMs;
    while (testfiles::ReadText(path).find(text) == std::string::npos) {
        if (NowMs() >= end) return false;
        ::usleep(2000);
    }
    return true;
}

// One run of the program, its output read through pipes.
class AdapterProcess {
public:
    explicit AdapterProcess(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            std::vector<char*> argv{const_cast<char*>(KESTRUNE_ADAPTER_PROGRAM)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~AdapterProcess() {
        if (pid_ > 0 && status_ < 0) Stop();
        if (stdout_ >= 0) ::close(stdout_);
        if (stderr_ >= 0) ::close(stderr_);
    }

    // The terminal's path from the ready line; empty if it never came.
    std::string WaitReady() {
        const bool ready = ReadUntil(stdout_, out_, [](const std::string& text) {
            return text.find('\n') != std::string::npos;
        });
        const std::string prefix = "kestrune-adapter: ready on ";
        if (!ready || out_.rfind(prefix, 0) != 0) return "";
        const size_t end = out_.find_first_of(" \n", prefix.size());
        return out_.substr(prefix.size(), end - prefix.size());
    }
    // Holds the program where it is, as a loaded machine may, until Resume.
    bool Pause() {
        int status = 0;
        return ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ &&
               WIFSTOPPED(status);
    }
    void Resume() { ::kill(pid_, SIGCONT); }
    // Exit status after SIGTERM.
    int Stop() {
        ::kill(pid_, SIGTERM);
        return Wait();
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    std::string Errors() {
        ReadUntil(stderr_, err_, [](const std::string&) { return false; });
        return err_;
    }
    const std::string& Output() const { return out_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string out_;
    std::string err_;
};

inline int OpenRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

}  // namespace testadapter

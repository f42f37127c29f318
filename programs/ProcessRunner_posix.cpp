#include "programs/ProcessRunner.h"
#include "programs/SystemProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace programs {

namespace {

// How often its end is looked for while it runs.
constexpr int kEndCheckMs = 20;

// Writes what fits of input from offset on; false once the program's end is
// closed. SIGPIPE stays with this thread, so a program that ignores its
// input cannot end the station.
bool WriteSome(int fd, const std::string& input, size_t& offset) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool open = true;
    for (;;) {
        const ssize_t n = ::write(fd, input.data() + offset, input.size() - offset);
        if (n > 0) {
            offset += static_cast<size_t>(n);
            if (offset < input.size()) continue;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EPIPE) {
            open = false;
            const timespec none = {0, 0};
            while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
            }
        } else if (n < 0 && errno != EAGAIN) {
            open = false;  // nothing more goes in; its end tells the rest
        }
        break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return open;
}

}  // namespace

bool RunSystemProcess(const std::vector<std::string>& words, const std::string* input,
                      int timeoutMs, std::string& error) {
    if (words.empty()) {
        error = "no program to run";
        return false;
    }
    std::vector<std::string> args = words;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        error = std::string("cannot run ") + words[0] + ": " + std::strerror(errno);
        return false;
    }
    int inPipe[2] = {-1, -1};
    if (input && ::pipe2(inPipe, O_CLOEXEC) != 0) {
        error = std::string("cannot run ") + words[0] + ": " + std::strerror(errno);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // A group of its own, so a time-out stops what it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Nor does it inherit what this thread holds back (the terminal's
    // resizes, a broken pipe being written).
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    if (input) ::close(inPipe[0]);
    if (spawned != 0) {
        ::close(errPipe[0]);
        if (input) ::close(inPipe[1]);
        error = "cannot run " + words[0] + ": " + std::strerror(spawned);
        return false;
    }
    int inFd = -1;
    size_t written = 0;
    if (input) {
        inFd = inPipe[1];
        ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
        if (input->empty()) {
            ::close(inFd);
            inFd = -1;
        }
    }

    // Its input as it takes it, its complaints until it closes them or
    // ends (what it left running may hold them open for long), then its
    // end; a command that hangs is killed at the time-out, so no slot waits
    // for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto leftMs = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(0, left.count()));
    };
    std::string complaint;
    bool open = true;
    int status = 0;
    pid_t ended = 0;
    while ((open || inFd >= 0) && leftMs() > 0) {
        if ((ended = ::waitpid(pid, &status, WNOHANG)) != 0) break;
        pollfd fds[2] = {{open ? errPipe[0] : -1, POLLIN, 0}, {inFd, POLLOUT, 0}};
        const int ready = ::poll(fds, 2, std::min(leftMs(), kEndCheckMs));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
            if (!WriteSome(inFd, *input, written) || written == input->size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[512];
        const ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            open = false;
        } else if (complaint.size() < 4096) {
            complaint.append(buffer, static_cast<size_t>(n));
        }
    }
    // Once it ended, what it wrote is in the pipe already.
    if (ended != 0 && open) {
        ::fcntl(errPipe[0], F_SETFL, ::fcntl(errPipe[0], F_GETFL) | O_NONBLOCK);
        char buffer[512];
        ssize_t n;
        while (complaint.size() < 4096 && (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0) {
            complaint.append(buffer, static_cast<size_t>(n));
        }
    }
    if (inFd >= 0) ::close(inFd);
    ::close(errPipe[0]);
    while (ended == 0 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0 && leftMs() > 0) {
        const timespec pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    if (ended == 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        error = words[0] + " did not end within " + std::to_string(timeoutMs / 1000) +
                " s and was stopped";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        error = "cannot run " + words[0] + ": not found";
    } else if (WIFEXITED(status)) {
        error = words[0] + " failed with exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        error = words[0] + " ended by signal " + std::to_string(WTERMSIG(status));
    }
    const std::string line = ComplaintLine(complaint);
    if (!line.empty()) error += ": " + line;
    return false;
}

}  // namespace programs

/*
 * Runs a command with stdin and stdout on /dev/null and stderr to a pipe, keeping about the first
 * 4 KB written there. It waits for the command to end within timeoutMs and kills its whole process
 * group otherwise. It returns true only on exit status 0; otherwise error says why, followed by
 * the complaint's first line.
 */
#include "station/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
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

namespace station {

bool RunProcess(const std::vector<std::string>& words, int timeoutMs, std::string& error) {
    if (words.empty()) {
        error = "no program to run";
        return false;
    }
    // argv needs mutable char*, so the words are copied into args, which outlives the spawn.
    std::vector<std::string> args = words;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int errPipe[2];
    // O_CLOEXEC keeps the pipe's ends out of the child, but dup2 onto fd 2 leaves the child's
    // stderr open.
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        error = std::string("cannot run ") + words[0] + ": " + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // A group of its own, so a time-out stops what it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(errPipe[0]);
        error = "cannot run " + words[0] + ": " + std::strerror(spawned);
        return false;
    }

    // Its complaints until it closes them, then its end; a command that
    // hangs is killed at the time-out, so no slot waits for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto leftMs = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(0, left.count()));
    };
    std::string complaint;
    bool open = true;
    // Reading stops at end of file, a poll error or the deadline; text past about 4 KB is read and
    // dropped, so the child never blocks on a full pipe.
    while (open && leftMs() > 0) {
        pollfd fd = {errPipe[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, leftMs());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            open = false;
        } else if (complaint.size() < 4096) {
            complaint.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(errPipe[0]);
    int status = 0;
    pid_t ended = 0;
    // The child may close stderr before it exits, so its end is checked every 10 ms within what is
    // left of the deadline.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && leftMs() > 0) {
        const timespec pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    // The negative pid kills the group made at spawn; waitpid then reaps the child.
    if (ended == 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        error = words[0] + " did not end within " + std::to_string(timeoutMs / 1000) +
                " s and was stopped";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    // A child that exits with 127 is told as the program not being found.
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

}  // namespace station

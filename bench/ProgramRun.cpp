/*
 * Forks child programs with standard input from /dev/null and standard error appended to a log.
 * RunProgram waits for the child to exit. StartStation leaves the station's standard output on a
 * pipe, which AwaitResults reads line by line. EndStation kills the station if it still runs and
 * closes that pipe.
 */
#include "bench/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::string& log, int out, bool logOut) {
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork fails.
    if (pid != 0) return pid;
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Exit code 127 means the child could not set up or exec, and RunProgram returns it as is.
    if (logFd < 0 || in < 0) _exit(127);
    dup2(in, 0);
    // Standard output goes to the log or to the given pipe end. The dup2 copies lose O_CLOEXEC and
    // so survive the exec.
    dup2(logOut ? logFd : out, 1);
    dup2(logFd, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Given {"state":"settling"}, returns settling; a line without the key gives an empty string.
std::string StateOf(const std::string& line) {
    const std::string key = "\"state\":\"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t end = line.find('"', at + key.size());
    return end == std::string::npos ? "" : line.substr(at + key.size(), end - at - key.size());
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = Spawn(args, log, -1, true);
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Station StartStation(const std::vector<std::string>& args, const std::string& log) {
    Station station;
    int pipeFds[2];
    // On failure, pid and out both stay -1.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return station;
    station.pid = Spawn(args, log, pipeFds[1], false);
    // The parent closes its write end, so read returns 0 once the station exits.
    close(pipeFds[1]);
    station.out = pipeFds[0];
    return station;
}

int AwaitResults(Station& station, size_t results, std::string& seen, StationTimes& times) {
    size_t got = 0;
    int bad = 0;
    std::string pending;
    char buffer[4096];
    while (got < results) {
        ssize_t n = read(station.out, buffer, sizeof buffer);
        // End of file or a read error stops the wait early.
        if (n <= 0) break;
        const StationTimes::Clock::time_point now = StationTimes::Clock::now();
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        // A partial line waits in pending for its newline.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            seen += line + "\n";
            if (line.find("\"event\":\"result\"") == std::string::npos) {
                const std::string state = StateOf(line);
                // emplace keeps the first time each state was seen.
                if (!state.empty()) times.firstState.emplace(state, now);
                continue;
            }
            ++got;
            times.lastResult = now;
            if (line.find("\"result\":\"ok\"") == std::string::npos) ++bad;
        }
    }
    // Missing results count as failures: with 3 wanted, 2 received and 1 of those not ok, this
    // returns 2.
    return bad + static_cast<int>(results - got);
}

void EndStation(Station& station) {
    if (station.pid > 0) {
        int status = 0;
        // WNOHANG returns 0 while the station still runs.
        if (waitpid(station.pid, &status, WNOHANG) == 0) {
            kill(station.pid, SIGKILL);
            waitpid(station.pid, &status, 0);
        }
    }
    if (station.out >= 0) close(station.out);
}

}  // namespace bench

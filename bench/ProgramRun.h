// Running the programs that the benchmarks time: kestrune-cli to its end,
// and the station with its JSON lines read as they come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Runs the program to its end with its output appended to log; its exit
// status, or -1 when it could not run.
int RunProgram(const std::vector<std::string>& args, const std::string& log);

// The station, started with its standard output on a pipe.
struct Station {
    pid_t pid = -1;
    int out = -1;
};

// When each slot state was first told, and when the results came.
struct StationTimes {
    using Clock = std::chrono::steady_clock;
    std::map<std::string, Clock::time_point> firstState;  // "settling", "connecting", ...
    Clock::time_point lastResult{};
};

Station StartStation(const std::vector<std::string>& args, const std::string& log);
// Reads the station's lines until `results` result events came or it
// ended; the number of results that are not ok. Every line goes to seen.
int AwaitResults(Station& station, size_t results, std::string& seen, StationTimes& times);
void EndStation(Station& station);

}  // namespace bench

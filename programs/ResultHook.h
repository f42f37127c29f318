// The --on-result command: after each result's row is stored, a program of
// the line's (split into words, no shell) gets the result's JSON line on
// its standard input, to hand it to the factory's own systems. It may fail
// or hang: that is noted on the result, never changes it.
#pragma once

#include <string>
#include <vector>

namespace programs {

// A hook that hangs is given this long before it is stopped.
constexpr int kResultHookMs = 30000;

class ResultHook {
public:
    explicit ResultHook(std::vector<std::string> command, int timeoutMs = kResultHookMs);

    // Runs the command with json and a line end on its standard input and
    // waits for its end. Empty when it ended well, else why not, fit for a
    // message.
    std::string Run(const std::string& json) const;

private:
    std::vector<std::string> command_;
    int timeoutMs_;
};

}  // namespace programs

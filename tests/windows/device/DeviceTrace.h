#pragma once

// One ordered record of what a command did, as readable lines: platform
// calls, library calls, message boxes and button changes.
#include <string>
#include <vector>

#include "tests/windows/support/ScriptedTestEngine.h"

class DeviceTrace {
public:
    void Add(const std::string& line);
    // A library call or message box of the scripted engine's log. Runs of
    // key reads (a configuration read) become one line "key reads".
    void AddEngineEvent(const scripted::Event& event);
    void Clear();

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// The calls that one pre-open command on `port` makes when every step works.
std::vector<std::string> PreOpenCalls(const std::string& port);
// `a` followed by `b`.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b);

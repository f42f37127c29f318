// What the work on one adapter tells its user. The command line prints it;
// the station turns it into its slots' events.
#pragma once

#include <stddef.h>

#include <string>

namespace connection {

// What the work on an adapter is doing; the command line shows it as a
// word, the station as its slot's stage.
enum class WorkStage {
    Switching,    // the pre-open command
    TryingLink,   // whether the adapter is in configuration mode already
    TryingSpeed,  // a switch at one data baud of the list: done is that speed
    Linking,
    Reading,
    Writing,
    Verifying,
    Resetting,
    Clearing,
    Done,
    Failed,
};

class AdapterOutput {
public:
    virtual ~AdapterOutput() = default;
    // A result line.
    virtual void Line(const std::string& text) = 0;
    // What the command was asked to show (read, key get, diff): kept where
    // quiet drops result lines.
    virtual void Data(const std::string& text) = 0;
    virtual void Warning(const std::string& text) = 0;
    virtual void Error(const std::string& text) = 0;
    // A frame or chip command; only asked for while Tracing().
    virtual void Trace(const std::string& text) = 0;
    virtual bool Tracing() const = 0;
    // What the work is doing, and keys done of keys to do (0 total: unknown).
    virtual void Progress(WorkStage stage, size_t done, size_t total) = 0;
    void Progress(WorkStage stage) { Progress(stage, 0, 0); }
};

}  // namespace connection

// Where the program's texts go: standard output for results, standard error
// for messages and traces. With several adapters at once each port's lines
// carry its name, or, on a terminal, each port has a progress line updated
// in place and its lines follow once all are done. Safe across threads.
#pragma once

#include <stddef.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/GlobalOptions.h"
#include "connection/AdapterOutput.h"

namespace cli {

class PortOutput;

class Console {
public:
    // terminal: standard output is a terminal that understands cursor moves.
    Console(const OutputOptions& options, std::ostream& out, std::ostream& err, bool terminal);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Results of the program itself (the summary; not with -q or --json).
    void Print(const std::string& line);
    // What the command was asked to show (the ports): kept with -q.
    void Data(const std::string& line);
    void PrintJson(const std::string& text);
    void Error(const std::string& line);

    // Runs over these ports begin and end; outputs are valid in between.
    void BeginPorts(const std::vector<std::string>& ports);
    void EndPorts();
    PortOutput& Port(size_t index);

    bool Verbose() const { return options_.verbose; }

private:
    friend class PortOutput;
    // Trace: standard error, without the program's name in front.
    enum class Stream { Out, Err, Trace };
    void Emit(size_t index, Stream stream, const std::string& line);
    void SetProgress(size_t index, const std::string& stage, size_t done, size_t total);

    OutputOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    bool terminal_;
    std::mutex mutex_;
    std::vector<std::string> ports_;
    std::vector<std::unique_ptr<PortOutput>> outputs_;
    bool prefixed_ = false;
    bool progress_ = false;
    size_t portWidth_ = 0;
    bool drawn_ = false;
    // While progress lines are shown: what each port printed, for later.
    std::vector<std::vector<std::pair<Stream, std::string>>> held_;
};

// One port's view of the console.
class PortOutput : public connection::AdapterOutput {
public:
    PortOutput(Console& console, size_t index) : console_(console), index_(index) {}
    using connection::AdapterOutput::Progress;
    // A result line (not with -q or --json).
    void Line(const std::string& text) override;
    // What the command was asked to show (read, key get, diff): kept with
    // -q, not with --json.
    void Data(const std::string& text) override;
    // A warning on standard error (not with -q).
    void Warning(const std::string& text) override;
    // An error on standard error, always.
    void Error(const std::string& text) override;
    // A frame or chip command, with -v.
    void Trace(const std::string& text) override;
    bool Tracing() const override { return console_.Verbose(); }
    void Progress(connection::WorkStage stage, size_t done, size_t total) override;
    // The stage as the progress line shows it.
    void Progress(const std::string& stage, size_t done, size_t total);

private:
    Console& console_;
    size_t index_;
    std::string stage_;
};

}  // namespace cli

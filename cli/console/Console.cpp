/*
 * Serializes every write to the two streams under one mutex, so lines from several port threads
 * never interleave. BeginPorts makes one PortOutput per port. It also chooses between plain lines,
 * lines prefixed with the port name, and held lines under in-place progress rows. PortOutput
 * filters by quiet, JSON and verbose before handing lines to Emit. EndPorts replays what was held
 * and goes back to plain output. Port indexes must stay below the count given to BeginPorts.
 */
#include "cli/console/Console.h"

#include <algorithm>
#include <memory>

#include "cli/console/TerminalSize.h"
#include "cli/output/StatusLines.h"
#include "cli/output/TerminalText.h"

namespace cli {

Console::Console(const OutputOptions& options, std::ostream& out, std::ostream& err, bool terminal)
    : options_(options), out_(out), err_(err), terminal_(terminal) {}

void Console::Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (options_.quiet || options_.json) return;
    out_ << line << "\n" << std::flush;
}

void Console::Data(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (options_.json) return;
    out_ << line << "\n" << std::flush;
}

void Console::PrintJson(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << text << "\n" << std::flush;
}

void Console::Error(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Standard output is flushed first so that, when both streams reach one terminal or file, the
    // error appears after the results already printed.
    out_ << std::flush;
    err_ << "kestrune-cli: " << line << "\n" << std::flush;
}

void Console::BeginPorts(const std::vector<std::string>& ports) {
    std::lock_guard<std::mutex> lock(mutex_);
    ports_ = ports;
    outputs_.clear();
    for (size_t i = 0; i < ports.size(); ++i) {
        outputs_.push_back(std::make_unique<PortOutput>(*this, i));
    }
    // Port names are prefixed only with two or more ports; a single port's errors get the program
    // name instead, as in Emit.
    prefixed_ = ports.size() > 1;
    // Traces would tear the lines apart; JSON and -q want a clean stream.
    progress_ = prefixed_ && terminal_ && !options_.json && !options_.quiet && !options_.verbose;
    portWidth_ = 0;
    for (const std::string& port : ports) portWidth_ = std::max(portWidth_, port.size());
    // There is one empty hold list per port, indexed like ports_; lines held in an earlier run are
    // discarded.
    held_.assign(ports.size(), {});
    drawn_ = false;
}

void Console::EndPorts() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_) {
        for (size_t i = 0; i < held_.size(); ++i) {
            for (const auto& [stream, line] : held_[i]) {
                (stream == Stream::Out ? out_ : err_) << ports_[i] << ": " << line << "\n";
            }
        }
        out_ << std::flush;
        err_ << std::flush;
    }
    progress_ = false;
    prefixed_ = false;
}

PortOutput& Console::Port(size_t index) {
    // at() throws std::out_of_range for an index past the ports given to BeginPorts.
    return *outputs_.at(index);
}

void Console::Emit(size_t index, Stream stream, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_) {
        held_[index].emplace_back(stream, line);
        return;
    }
    std::ostream& to = stream == Stream::Out ? out_ : err_;
    if (stream != Stream::Out) out_ << std::flush;
    if (prefixed_) {
        // With several ports, trace lines get the port prefix too, but never the program name.
        to << ports_[index] << ": ";
    } else if (stream == Stream::Err) {
        to << "kestrune-cli: ";
    }
    to << line << "\n" << std::flush;
}

void Console::SetProgress(size_t index, const std::string& stage, size_t done, size_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!progress_) return;
    if (!drawn_) {
        // The first update reserves one blank row per port below the cursor, so the cursor sits
        // just under the last port's row.
        for (size_t i = 0; i < ports_.size(); ++i) out_ << "\n";
        drawn_ = true;
    }
    // Narrower than the terminal (its last column left free), so that no
    // line wraps and the moves below stay on the port's row.
    std::string line = Printable(FormatProgressLine(ports_[index], portWidth_, stage, done, total));
    const size_t columns = TerminalColumns();
    if (columns > 1) line = CutToWidth(line, columns - 1);
    // Up to the port's line, rewrite it, and back down.
    size_t up = ports_.size() - index;
    out_ << "\x1b[" << up << "A\r\x1b[2K" << line << "\x1b[" << up << "B\r" << std::flush;
}

void PortOutput::Line(const std::string& text) {
    if (console_.options_.quiet || console_.options_.json) return;
    console_.Emit(index_, Console::Stream::Out, text);
}

void PortOutput::Data(const std::string& text) {
    if (console_.options_.json) return;
    console_.Emit(index_, Console::Stream::Out, text);
}

void PortOutput::Warning(const std::string& text) {
    if (console_.options_.quiet) return;
    console_.Emit(index_, Console::Stream::Err, "warning: " + text);
}

void PortOutput::Error(const std::string& text) {
    console_.Emit(index_, Console::Stream::Err, "error: " + text);
}

void PortOutput::Trace(const std::string& text) {
    if (!console_.options_.verbose) return;
    console_.Emit(index_, Console::Stream::Trace, text);
}

void PortOutput::Progress(connection::WorkStage stage, size_t done, size_t total) {
    if (stage == connection::WorkStage::TryingSpeed) {
        // While speeds are tried, done is folded into the stage text and 0 of 0 is passed on
        // instead.
        Progress(std::string(StageWord(stage)) + " " + std::to_string(done), 0, 0);
        return;
    }
    Progress(StageWord(stage), done, total);
}

void PortOutput::Progress(const std::string& stage, size_t done, size_t total) {
    stage_ = stage;
    console_.SetProgress(index_, stage, done, total);
}

}  // namespace cli

// The lines a USB barcode scanner types into the station's terminal (a
// code, then Enter), handed on one by one as they come, from a thread of
// its own until the station ends. On a terminal the typing is not echoed:
// the board says what became of each code.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace cli {

class ScannerLines {
public:
    using LineTaken = std::function<void(const std::string& line)>;
    // Reads the station's standard input; nothing before Start.
    explicit ScannerLines(LineTaken taken);
    // Stops reading and gives the terminal back as it was.
    ~ScannerLines();
    ScannerLines(const ScannerLines&) = delete;
    ScannerLines& operator=(const ScannerLines&) = delete;

    // False, with the reason, when the reader cannot start.
    bool Start(std::string& error);
    // The terminal as it was, at once (for an exit that runs no destructor).
    void RestoreTerminal();

private:
    struct System;
    std::unique_ptr<System> system_;
};

// The bytes read, cut into the lines handed on: a line's CR dropped,
// blank lines (Enter alone) none, a line longer than kMaxLine handed on
// once as its first kMaxLine bytes, to be refused as too long.
class LineCutter {
public:
    static constexpr size_t kMaxLine = 1024;
    explicit LineCutter(ScannerLines::LineTaken taken) : taken_(std::move(taken)) {}
    void Feed(const char* data, size_t size);
    // The input ended: what is left, if anything, is a line.
    void End();

private:
    ScannerLines::LineTaken taken_;
    std::string pending_;
    bool overlong_ = false;  // within a line already handed on as too long
};

}  // namespace cli

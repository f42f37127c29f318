// The lines a USB barcode scanner types into the station's terminal (a
// code, then Enter), handed on one by one as they come, from a thread of
// its own until the station ends. On a terminal the typing is not echoed:
// the board says what became of each code.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <thread>

namespace cli {

class ScannerLines {
public:
    using LineTaken = std::function<void(const std::string& line)>;
    // fd: the station's standard input. Nothing is read before Start.
    ScannerLines(int fd, LineTaken taken);
    // Stops reading and gives the terminal back as it was.
    ~ScannerLines();
    ScannerLines(const ScannerLines&) = delete;
    ScannerLines& operator=(const ScannerLines&) = delete;

    // False, with the reason, when the reader cannot start.
    bool Start(std::string& error);
    // The terminal as it was, at once (for an exit that runs no destructor).
    void RestoreTerminal();

private:
    void Read();

    int fd_;
    LineTaken taken_;
    int wake_[2] = {-1, -1};
    bool echoOff_ = false;
    termios saved_{};
    std::thread thread_;
};

}  // namespace cli

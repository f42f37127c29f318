/*
 * Cuts a process's complaint to one line for a message: the first line, without a trailing CR, at
 * most 200 characters plus "...", with anything but printable ASCII shown as '?'.
 */
#include "station/ProcessRunner.h"

namespace station {

std::string ComplaintLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 200) line = line.substr(0, 200) + "...";
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return line;
}

}  // namespace station

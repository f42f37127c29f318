/*
 * Forwards both RunProcess forms to RunSystemProcess, null standing for an empty input, and cuts a
 * program's complaint to one printable line.
 */
#include "programs/ProcessRunner.h"

#include "programs/SystemProcess.h"

namespace programs {

bool RunProcess(const std::vector<std::string>& args, int timeoutMs, std::string& error) {
    return RunSystemProcess(args, nullptr, timeoutMs, error);
}

bool RunProcess(const std::vector<std::string>& args, const std::string& input, int timeoutMs,
                std::string& error) {
    return RunSystemProcess(args, &input, timeoutMs, error);
}

std::string ComplaintLine(const std::string& text) {
    // Without a line end find gives npos, so substr keeps all of it.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A 300-character line becomes its first 200 plus "...".
    if (line.size() > 200) line = line.substr(0, 200) + "...";
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return line;
}

}  // namespace programs

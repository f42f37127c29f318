// Another program started for the line (the label command, the result
// hook), the same way on every system: no shell, the words passed as they
// are, a time-out, and everything it started ended at the time-out.
#pragma once

#include <string>
#include <vector>

namespace programs {

// Runs args (args[0] looked up on the path) with standard input empty, its
// output discarded and its standard error kept for the message, and waits
// at most timeoutMs. False, with what went wrong, when it cannot start,
// fails, or is stopped at the time-out together with what it started.
bool RunProcess(const std::vector<std::string>& args, int timeoutMs, std::string& error);
// The same with input on its standard input, closed once all of it went
// (or the program closed its end: what it reads is its own business).
bool RunProcess(const std::vector<std::string>& args, const std::string& input, int timeoutMs,
                std::string& error);

// The first line of what a program said, at most 200 characters, anything
// unprintable as '?': fit for a message.
std::string ComplaintLine(const std::string& text);

}  // namespace programs

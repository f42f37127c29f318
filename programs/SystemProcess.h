// The system's own way of running a program for RunProcess: one function
// per system, input null for an empty standard input.
#pragma once

#include <string>
#include <vector>

namespace programs {

bool RunSystemProcess(const std::vector<std::string>& words, const std::string* input,
                      int timeoutMs, std::string& error);

}  // namespace programs

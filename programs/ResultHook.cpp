/*
 * Keeps the split command and its time-out, and hands each JSON line to RunProcess; empty means
 * success, else RunProcess's error.
 */
#include "programs/ResultHook.h"

#include <utility>

#include "programs/ProcessRunner.h"

namespace programs {

ResultHook::ResultHook(std::vector<std::string> command, int timeoutMs)
    : command_(std::move(command)), timeoutMs_(timeoutMs) {}

std::string ResultHook::Run(const std::string& json) const {
    std::string error;
    if (RunProcess(command_, json + "\n", timeoutMs_, error)) return {};
    return error;
}

}  // namespace programs

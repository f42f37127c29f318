// The commands that run on adapters, each as a task for the port runner.
// Their input is checked before any of them is made.
#pragma once

#include <functional>
#include <string>

#include "cli/GlobalOptions.h"
#include "cli/tasks/PortRunner.h"
#include "keytext/KeyWords.h"
#include "jobs/WriteRun.h"

namespace cli {

AdapterTask MakeReadTask(bool showPin);
AdapterTask MakeBackupTask(const std::string& file);
AdapterTask MakeResetTask();
AdapterTask MakeKeyGetTask(uint16_t key, uint16_t stores);
AdapterTask MakeKeySetTask(uint16_t key, uint16_t stores, const keytext::Words& words);
AdapterTask MakeKeyClearTask(uint16_t key, uint16_t stores);

// write, diff, default and restore.
AdapterTask MakeWriteTask(const jobs::WriteRequest& request);

}  // namespace cli

// The commands that run on adapters, each as a task for the port runner.
// Their input is checked before any of them is made.
#pragma once

#include <functional>
#include <string>

#include "cli/Invocation.h"
#include "cli/PortRunner.h"
#include "config/KeyWords.h"
#include "config/SettingChanges.h"

namespace cli {

AdapterTask MakeReadTask(bool showPin);
AdapterTask MakeBackupTask(const std::string& file);
AdapterTask MakeResetTask();
AdapterTask MakeKeyGetTask(uint16_t key, uint16_t stores);
AdapterTask MakeKeySetTask(uint16_t key, uint16_t stores, const config::Words& words);
AdapterTask MakeKeyClearTask(uint16_t key, uint16_t stores);

// write, diff, default and restore: the plan, a backup, the writes, the
// read-back.
struct WriteRequest {
    enum class Source { Settings, FactorySet, Backup };
    Source source = Source::Settings;
    config::SettingChanges changes;  // Settings
    std::string factoryPin;          // FactorySet
    bool keepPairings = false;       // FactorySet
    config::KeyWords backup;         // Backup
    bool dryRun = false;
    bool verify = true;
    bool resetAfter = false;
    // A pair's two runs wait for each other here: false means the other
    // side failed, and nothing more is written (or reset).
    std::function<bool()> beforeWrite;
    std::function<bool()> beforeReset;
};
AdapterTask MakeWriteTask(const WriteRequest& request);

}  // namespace cli

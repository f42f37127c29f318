// The work of write, diff, default and restore on one open session: read
// what the change touches, plan it, save the old words, write only what
// differs, read it back, and reset when asked.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "connection/AdapterOutput.h"
#include "jobs/AdapterResult.h"
#include "keytext/KeyWords.h"
#include "settings/SettingChanges.h"
#include "testengine/Session.h"

namespace jobs {

struct WriteRequest {
    enum class Source { Settings, FactorySet, Backup };
    Source source = Source::Settings;
    settings::SettingChanges changes;  // Settings
    std::string factoryPin;            // FactorySet
    bool keepPairings = false;         // FactorySet
    keytext::KeyWords backup;          // Backup
    bool dryRun = false;
    bool verify = true;
    bool resetAfter = false;
    // A pair's two runs wait for each other here: false means the other
    // side failed, and nothing more is written (or reset).
    std::function<bool()> beforeWrite;
    std::function<bool()> beforeReset;
    // Told the backup's path as soon as it is saved, before the first write.
    std::function<void(const std::string& path)> backupSaved;
    // Told when the adapter's data mode now listens at another speed, where
    // the run's other lines are.
    std::function<void(unsigned long baud)> dataBaudChanged;
};

// What the run came to, for its caller to record.
struct WriteOutcome {
    bool ok = false;
    std::string backup;                // the old words' file, when one was saved
    std::vector<std::string> changed;  // setting names (or keys), in write order
    bool pinChanged = false;           // a new PIN was stored
    std::optional<bool> verified;      // when a read-back was asked for what was written
    bool writeBegun = false;  // keys may have been written: the backup holds their old words
};

// Sets result.ok and fills the rest of result but port and seconds.
WriteOutcome RunWrite(const WriteRequest& request, testengine::Session& session,
                      connection::AdapterOutput& output, AdapterResult& result);

}  // namespace jobs

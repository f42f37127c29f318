// The work of write, diff, default and restore on one open session: read
// what the change touches, plan it, save the old words, write only what
// differs, read it back, and reset when asked.
#pragma once

#include <functional>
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
};

// Sets result.ok and fills the rest of result but port and seconds.
void RunWrite(const WriteRequest& request, testengine::Session& session,
              connection::AdapterOutput& output, AdapterResult& result);

}  // namespace jobs

// The work of write, diff, default and restore on one open session: read
// what the change touches, plan it, save the old words, write only what
// differs, read it back, and reset when asked.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connection/AdapterOutput.h"
#include "keytext/KeyWords.h"
#include "settings/ChangePlan.h"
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
    // The reset after the write is a warm one: the adapter comes back in
    // data mode with its new settings (a cold reset comes back in link mode).
    bool warmReset = false;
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

// What the run came to, for its caller to record and show.
struct WriteOutcome {
    bool ok = false;
    std::string message;               // the first failure, when it failed
    std::string backup;                // the old words' file, when one was saved
    std::vector<std::string> changed;  // setting names (or keys), in write order
    // The changes as the lines showed them (only those the adapter took),
    // then the keys of a full key file that no setting covers.
    std::vector<settings::SettingChange> settingChanges;
    std::vector<std::string> otherKeys;  // "&0300"
    bool shownChanges = false;           // the plan's changes were shown (both lists hold them)
    bool pinChanged = false;             // a new PIN was stored
    bool planOnly = false;               // ended after planning: a dry run, or nothing differs
    std::optional<bool> verified;        // when a read-back was asked for what was written
    std::vector<std::string> warnings;   // of what was written
    std::optional<unsigned long> nextDataBaud;  // the data mode now listens at this speed
    std::vector<std::string> errors;            // every failure of a run that wrote
    bool writeBegun = false;  // keys may have been written: the backup holds their old words
};

// address and firmware: what the run learnt of the adapter (an address
// already known is not asked again).
WriteOutcome RunWrite(const WriteRequest& request, testengine::Session& session,
                      connection::AdapterOutput& output, std::string& address,
                      std::string& firmware);

}  // namespace jobs

// Which keys a change writes, worked out from the adapter's current words:
// in the form's row order, only keys whose words differ.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "keytext/KeyWords.h"
#include "settings/SettingChanges.h"
#include "settings/SettingNames.h"
#include "settings/SettingValues.h"

namespace settings {

// A Clear step right after the PIN's Write runs only when that write
// succeeded, as in the form; Clear steps without a PIN write before them
// (the factory set with an unchanged PIN) always run.
struct PlanStep {
    enum class Kind { Write, Clear };
    Kind kind = Kind::Write;
    uint16_t key = 0;
    keytext::Words words;  // for Write
};

// One setting as it will change: its values as `read` decodes them.
// DescribeChange and DisplayText show them (the PIN only as "changed",
// "set, 4 characters" or "not set").
struct SettingChange {
    Setting setting;
    SettingValue before;
    SettingValue after;
};

struct ChangePlan {
    std::vector<PlanStep> steps;
    std::vector<SettingChange> changes;
    // For the user, e.g. that paired devices must pair again (only when the
    // PIN is written and the pairing keys cleared).
    std::vector<std::string> warnings;
    bool pinChanged = false;

    // The keys of the Write steps, in step order: those the backup before
    // the write holds and the verification reads back.
    std::vector<uint16_t> WrittenKeys() const;
    bool Empty() const { return steps.empty(); }
};

// The warning that paired devices must pair again.
extern const char kPairingsClearedWarning[];

// The keys to read before PlanChanges, ascending.
std::vector<uint16_t> KeysToRead(const SettingChanges& changes);

// Works out the plan from the words read (keys absent could not be read).
// A key rewritten whole (name, PIN, role, ...) is written when unreadable;
// a key of which words or bits are kept (UART format, flags) must have been
// read, else an error naming it. Role, peer and flags move together: peer
// with an address needs the master role (given or current), writes the
// address, clears discoverable and sets reconnect; role=slave clears
// reconnect and sets discoverable as given or keeps it; peer=none clears
// reconnect and keeps the stored address. Every other flags bit and word is
// kept as read. A changed PIN is followed by clears of the nine pairing
// keys and a warning; an unchanged one is not written.
bool PlanChanges(const SettingChanges& changes, const keytext::KeyWords& current, ChangePlan& plan,
                 std::string& error);

// The keys the factory plan compares with.
std::vector<uint16_t> KeysOfFactorySet();

// The form's Default as a plan: slave role, factory flags, name, zero peer
// address, factoryPin (four decimal digits), 9600 8N1, no flow control;
// handshake and deep sleep untouched. Keys already at their factory words
// are skipped. keepPairings leaves the nine pairing keys alone even when
// the PIN changes.
bool PlanFactorySet(const std::string& factoryPin, bool keepPairings,
                    const keytext::KeyWords& current, ChangePlan& plan, std::string& error);

// The keys to read before PlanRestore: those of the backup, ascending.
std::vector<uint16_t> KeysToReadForRestore(const keytext::KeyWords& backup);

// Writes back the backup's keys whose words differ: configuration keys in
// the form's row order, any other key (a full key file) after them in
// ascending order. A changed PIN clears those pairing keys the backup does
// not hold, with the warning.
bool PlanRestore(const keytext::KeyWords& backup, const keytext::KeyWords& current,
                 ChangePlan& plan, std::string& error);

// The settings that differ between two sets of key words, as a plan lists
// them: what a run that stopped part way really changed.
std::vector<SettingChange> ChangesBetween(const keytext::KeyWords& before,
                                          const keytext::KeyWords& after);

// `name: "Wireless 2.4G RS-232" -> "Pump-7"`, `baud: 9600 -> 115200`,
// `pin: changed`.
std::string DescribeChange(const SettingChange& change);

}  // namespace settings

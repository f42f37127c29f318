// First stubs: the interface compiles; bodies follow.
#include "config/BackupFile.h"
#include "config/ChangePlan.h"
#include "config/KeyText.h"
#include "config/SettingChanges.h"
#include "config/SettingValues.h"
#include "config/SettingsFile.h"

namespace config {

// True as soon as one value is Unreadable; an empty list gives false.
bool SettingValues::AnyUnreadable() const {
    for (const SettingValue& value : values) {
        if (value.state == SettingValue::State::Unreadable) return true;
    }
    return false;
}
// A function-local static, so the returned reference stays valid for the whole run; the vector is
// empty.
const std::vector<uint16_t>& KeysOfRead() {
    static const std::vector<uint16_t> keys;
    return keys;
}
// Returns a default SettingValues whatever the key words or peer.
SettingValues DecodeSettings(const KeyWords&, const std::optional<PeerAddress>&) {
    return {};
}
std::string FormatBluetoothAddress(const PeerAddress&) {
    return {};
}
std::string FormatWords(const Words&) {
    return {};
}

// Empty() reports true while Has() reports false for every setting and Settings() returns no
// settings.
bool SettingChanges::Empty() const {
    return true;
}
bool SettingChanges::Has(Setting) const {
    return false;
}
std::vector<Setting> SettingChanges::Settings() const {
    return {};
}
// Each assignment is refused with error set to "not yet", so callers take their failure path.
bool ApplySetting(Setting, const std::string&, SettingChanges&, std::string& error) {
    error = "not yet";
    return false;
}
bool ApplyAssignment(const std::string&, SettingChanges&, std::string& error) {
    error = "not yet";
    return false;
}
// Every combination passes, and the error text is left untouched.
bool CheckCombination(const SettingChanges&, std::string&) {
    return true;
}
// The second change set is ignored: the result is the file's changes as they are.
SettingChanges Overlay(const SettingChanges& file, const SettingChanges&) {
    return file;
}

// Both ParseSettingsFile and LoadSettingsFile fail with "not yet" and leave the changes unfilled.
bool ParseSettingsFile(const std::string&, const std::string&, SettingChanges&,
                       std::string& error) {
    error = "not yet";
    return false;
}
bool LoadSettingsFile(const std::string&, SettingChanges&, std::string& error) {
    error = "not yet";
    return false;
}

std::vector<uint16_t> ChangePlan::WrittenKeys() const {
    return {};
}
std::vector<uint16_t> KeysToRead(const SettingChanges&) {
    return {};
}
// Each plan call succeeds without adding anything to the plan, and each key list is empty.
bool PlanChanges(const SettingChanges&, const KeyWords&, ChangePlan&, std::string&) {
    return true;
}
std::vector<uint16_t> KeysOfFactorySet() {
    return {};
}
bool PlanFactorySet(const std::string&, bool, const KeyWords&, ChangePlan&, std::string&) {
    return true;
}
std::vector<uint16_t> KeysToReadForRestore(const KeyWords&) {
    return {};
}
bool PlanRestore(const KeyWords&, const KeyWords&, ChangePlan&, std::string&) {
    return true;
}
std::string DescribeChange(const SettingChange&) {
    return {};
}

const std::vector<uint16_t>& ConfigurationKeys() {
    static const std::vector<uint16_t> keys;
    return keys;
}
// No key counts as a configuration or pairing key.
bool IsConfigurationKey(uint16_t) {
    return false;
}
bool IsPairingKey(uint16_t) {
    return false;
}
std::string FormatBackup(const BackupHeader&, const std::vector<uint16_t>&, const KeyWords&) {
    return {};
}
// Every backup text is refused with "not yet".
bool ParseBackup(const std::string&, const std::string&, bool, KeyWords&, std::string& error) {
    error = "not yet";
    return false;
}

}  // namespace config

/*
 * Turns requested setting changes, a factory reset or a backup into an ordered list of write and
 * clear steps. Each planner first checks that it has read the words it must keep. It then passes
 * the writes through PlanBuilder, which drops writes of words already held and tracks the words
 * each step leaves. Finish decodes the starting and resulting words and compares them, so the
 * plan's list of changes comes from the words themselves rather than from the request.
 */
#include "settings/ChangePlan.h"

#include <algorithm>
#include <set>

#include "settings/BackupFile.h"
#include "config/Encodings.h"
#include "config/KeyMap.h"
#include "keytext/KeyText.h"
#include "settings/SettingValues.h"

namespace settings {

const char kPairingsClearedWarning[] =
    "the pairing keys are cleared: paired devices must pair again";

namespace {

keytext::Words WordsOfText(const std::string& text) {
    // One word per byte of text, the count TextToWords is given.
    keytext::Words words(text.size());
    TextToWords(text.data(), text.size(), words.data());
    return words;
}

const keytext::Words* Find(const keytext::KeyWords& keys, uint16_t key) {
    auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
}

// Builds the steps in order and keeps track of the words they leave.
class PlanBuilder {
public:
    // after_ starts as a copy and is edited step by step. current_ is only a reference, so the map
    // passed in must outlive the builder until Finish.
    explicit PlanBuilder(const keytext::KeyWords& current) : current_(current), after_(current) {}

    // A write of the key unless it already holds these words.
    bool WriteIfChanged(uint16_t key, keytext::Words words) {
        const keytext::Words* held = Find(after_, key);
        // Compares with after_, not the words read, so a key written earlier in the same plan is
        // judged by its new words. A key missing from after_ is always written.
        if (held && *held == words) return false;
        after_[key] = words;
        plan_.steps.push_back({PlanStep::Kind::Write, key, std::move(words)});
        return true;
    }

    // In ascending order, as the form clears them; keys in `keep` are
    // written from elsewhere.
    void ClearPairingKeys(const keytext::KeyWords& keep = {}) {
        bool cleared = false;
        for (uint16_t key = KEY_PIN_LINKED_1; key <= KEY_PIN_LINKED_9; ++key) {
            // Kept keys are neither cleared nor erased from after_, so Finish sees their words as
            // they are.
            if (keep.count(key)) continue;
            after_.erase(key);
            plan_.steps.push_back({PlanStep::Kind::Clear, key, {}});
            cleared = true;
        }
        // The warning belongs to a new PIN, whose old pairings went with it.
        if (cleared && plan_.pinChanged) plan_.warnings.push_back(kPairingsClearedWarning);
    }

    ChangePlan Finish() {
        // Because decoded values are compared, a write that changes no shown setting adds no
        // change line.
        plan_.changes = ChangesBetween(current_, after_);
        return plan_;
    }

    void NotePinChanged() { plan_.pinChanged = true; }

private:
    const keytext::KeyWords& current_;
    keytext::KeyWords after_;
    ChangePlan plan_;
};

bool CannotKeep(uint16_t key, const char* what, std::string& error) {
    // For example, the flags key gives "... so its other bits cannot be kept; nothing is written",
    // and the UART format gives "words".
    error = keytext::FormatKeyName(key) + " (" + what + ") could not be read, so its other " +
            (key == KEY_DEVICE_FLAGS ? "bits" : "words") + " cannot be kept; nothing is written";
    return false;
}

bool NeedsFlags(const SettingChanges& changes) {
    // role=master alone leaves the flags alone; only slave touches them, by clearing reconnect.
    return changes.peer || changes.role == Role::Slave || changes.discoverable ||
           changes.atResponse;
}

// The flags word after the role, peer and flag settings; every other bit
// (and word) as read.
keytext::Words NewFlags(const SettingChanges& changes, keytext::Words flags) {
    // Only the first word is edited; any further words are returned as read.
    uint16_t word = flags[0];
    constexpr uint16_t reconnect = FLAG_RECONNECT | FLAG_RECONNECT_AUX;
    if (changes.peer && !changes.peer->none) {
        // A peer address sets both reconnect bits and clears discoverable.
        word = static_cast<uint16_t>((word | reconnect) & ~FLAG_DISCOVERABLE);
    }
    if ((changes.peer && changes.peer->none) || changes.role == Role::Slave) {
        word = static_cast<uint16_t>(word & ~reconnect);
    }
    // Runs after the peer step, so an explicit discoverable value overrides the clear above.
    if (changes.discoverable) {
        word = *changes.discoverable ? static_cast<uint16_t>(word | FLAG_DISCOVERABLE)
                                     : static_cast<uint16_t>(word & ~FLAG_DISCOVERABLE);
    }
    if (changes.atResponse) {
        // The bit is inverted: enabling AT responses clears FLAG_AT_RESPONSE_OFF.
        word = *changes.atResponse ? static_cast<uint16_t>(word & ~FLAG_AT_RESPONSE_OFF)
                                   : static_cast<uint16_t>(word | FLAG_AT_RESPONSE_OFF);
    }
    flags[0] = word;
    return flags;
}

int BaudRow(unsigned long rate) {
    const auto& rates = BaudRates();
    // The rate's index in BaudRates, used as the row for BaudCodeOfRow.
    return static_cast<int>(std::find(rates.begin(), rates.end(), rate) - rates.begin());
}

}  // namespace

std::vector<SettingChange> ChangesBetween(const keytext::KeyWords& before,
                                          const keytext::KeyWords& after) {
    const SettingValues was = DecodeSettings(before, std::nullopt);
    const SettingValues now = DecodeSettings(after, std::nullopt);
    std::vector<SettingChange> changes;
    for (Setting s : AllSettings()) {
        // Address and firmware are never reported as changes.
        if (s == Setting::Address || s == Setting::Firmware) continue;
        const SettingValue& a = was[s];
        const SettingValue& b = now[s];
        // A difference in state, text or raw words counts, so raw words that changed under the
        // same text still give a change.
        if (a.state != b.state || a.text != b.text || a.raw != b.raw) {
            changes.push_back({s, a, b});
        }
    }
    return changes;
}

std::vector<uint16_t> ChangePlan::WrittenKeys() const {
    std::vector<uint16_t> keys;
    for (const PlanStep& step : steps) {
        // Clear steps are left out, since they leave nothing to read back.
        if (step.kind == PlanStep::Kind::Write) keys.push_back(step.key);
    }
    return keys;
}

std::vector<uint16_t> KeysToRead(const SettingChanges& changes) {
    // The set removes duplicates and sorts, so role and peer together add KEY_SPP_ROLE once and
    // the result is ascending.
    std::set<uint16_t> keys;
    if (changes.name) keys.insert(KEY_DEVICE_NAME);
    if (changes.pin) keys.insert(KEY_PIN_CODE);
    if (changes.baud || changes.parity || changes.stopBits) keys.insert(KEY_UART_FORMAT);
    if (changes.rtsCts) keys.insert(KEY_UART_CONFIG);
    if (changes.role || changes.peer) keys.insert(KEY_SPP_ROLE);
    if (changes.peer) keys.insert(KEY_PEER_BDADDR);
    if (NeedsFlags(changes)) keys.insert(KEY_DEVICE_FLAGS);
    if (changes.handshake) keys.insert(KEY_HANDSHAKE);
    if (changes.deepSleep) keys.insert(KEY_DEEP_SLEEP);
    return {keys.begin(), keys.end()};
}

bool PlanChanges(const SettingChanges& changes, const keytext::KeyWords& current, ChangePlan& plan,
                 std::string& error) {
    if (!CheckCombination(changes, error)) return false;
    const bool peerAddress = changes.peer && !changes.peer->none;
    // Without role given, a peer address needs the current role to be master; a role key that is
    // missing or empty is refused as well.
    if (peerAddress && !changes.role) {
        const keytext::Words* role = Find(current, KEY_SPP_ROLE);
        if (!role || role->empty() || (*role)[0] != ROLE_MASTER) {
            error =
                "peer: an address needs the master role, and the adapter is not in it "
                "(give role=master as well)";
            return false;
        }
    }
    keytext::Words flags;
    if (NeedsFlags(changes)) {
        const keytext::Words* held = Find(current, KEY_DEVICE_FLAGS);
        // Flags are worked out before any step, so an unreadable flags key stops the whole plan
        // before anything is written.
        if (!held || held->empty()) return CannotKeep(KEY_DEVICE_FLAGS, "flags", error);
        flags = NewFlags(changes, *held);
    }
    keytext::Words format;
    if (changes.baud || changes.parity || changes.stopBits) {
        const keytext::Words* held = Find(current, KEY_UART_FORMAT);
        const bool whole = changes.baud && changes.parity && changes.stopBits;
        // Words 0, 1 and 2 are the baud code, parity and stop bits.
        if (held && held->size() >= 3) {
            format = *held;
        } else if (whole) {
            // With all three given, nothing of the old key is kept, so zeros are a safe start even
            // when the key could not be read.
            format = {0, 0, 0};
        } else {
            return CannotKeep(KEY_UART_FORMAT, "UART format", error);
        }
        // Each given field overwrites its word; the others keep the words read.
        if (changes.baud) format[0] = BaudCodeOfRow(BaudRow(*changes.baud));
        if (changes.parity) format[1] = *changes.parity;
        if (changes.stopBits) format[2] = *changes.stopBits;
    }

    // The form's row order: role, name, peer and the master's flags, PIN
    // and its clears, the slave's flags, handshake, deep sleep, UART.
    PlanBuilder builder(current);
    if (changes.role) {
        builder.WriteIfChanged(KEY_SPP_ROLE,
                               {changes.role == Role::Master ? ROLE_MASTER : ROLE_SLAVE});
    }
    if (changes.name) builder.WriteIfChanged(KEY_DEVICE_NAME, WordsOfText(*changes.name));
    if (peerAddress) {
        keytext::Words address(PEER_BDADDR_WORDS);
        PeerAddressToWords(changes.peer->address, address.data());
        builder.WriteIfChanged(KEY_PEER_BDADDR, address);
        // On the master path the flags follow the address straight away; otherwise they are
        // written later, after the PIN row.
        builder.WriteIfChanged(KEY_DEVICE_FLAGS, flags);
    }
    // A PIN equal to the stored one writes nothing and clears no pairings.
    if (changes.pin && builder.WriteIfChanged(KEY_PIN_CODE, WordsOfText(*changes.pin))) {
        builder.NotePinChanged();
        builder.ClearPairingKeys();
    }
    if (!flags.empty() && !peerAddress) builder.WriteIfChanged(KEY_DEVICE_FLAGS, flags);
    if (changes.handshake)
        builder.WriteIfChanged(KEY_HANDSHAKE, keytext::Words{uint16_t(*changes.handshake ? 1 : 0)});
    if (changes.deepSleep)
        builder.WriteIfChanged(KEY_DEEP_SLEEP,
                               keytext::Words{uint16_t(*changes.deepSleep ? 1 : 0)});
    if (!format.empty()) builder.WriteIfChanged(KEY_UART_FORMAT, format);
    if (changes.rtsCts) {
        builder.WriteIfChanged(KEY_UART_CONFIG,
                               {*changes.rtsCts ? UART_CONFIG_FLOW_ON : UART_CONFIG_FLOW_OFF});
    }
    plan = builder.Finish();
    return true;
}

std::vector<uint16_t> KeysOfFactorySet() {
    return {KEY_UART_CONFIG, KEY_SPP_ROLE,    KEY_DEVICE_NAME, KEY_PIN_CODE,
            KEY_UART_FORMAT, KEY_PEER_BDADDR, KEY_DEVICE_FLAGS};
}

bool PlanFactorySet(const std::string& factoryPin, bool keepPairings,
                    const keytext::KeyWords& current, ChangePlan& plan, std::string& error) {
    // Checked first, so a bad factory PIN writes nothing.
    if (!IsFactoryPin(factoryPin.c_str())) {
        error = "the factory PIN setting is not four decimal digits; nothing is written";
        return false;
    }
    // The form's Default ends with the flags at FLAGS_FACTORY, discoverable
    // included, in one word.
    PlanBuilder builder(current);
    builder.WriteIfChanged(KEY_SPP_ROLE, {ROLE_SLAVE});
    // The factory flags and discoverable together in one word.
    builder.WriteIfChanged(KEY_DEVICE_FLAGS, {FLAGS_FACTORY | FLAG_DISCOVERABLE});
    builder.WriteIfChanged(KEY_DEVICE_NAME, WordsOfText(FACTORY_DEVICE_NAME));
    builder.WriteIfChanged(KEY_PEER_BDADDR, keytext::Words(PEER_BDADDR_WORDS, 0));
    // The PIN is noted before the clears, so the warning appears only when the PIN really differs.
    if (builder.WriteIfChanged(KEY_PIN_CODE, WordsOfText(factoryPin))) builder.NotePinChanged();
    // As the form's Default: pairings go whether or not the PIN differed.
    if (!keepPairings) builder.ClearPairingKeys();
    builder.WriteIfChanged(KEY_UART_FORMAT, keytext::Words(std::begin(FACTORY_UART_FORMAT),
                                                           std::end(FACTORY_UART_FORMAT)));
    builder.WriteIfChanged(KEY_UART_CONFIG, {UART_CONFIG_FLOW_OFF});
    plan = builder.Finish();
    return true;
}

std::vector<uint16_t> KeysToReadForRestore(const keytext::KeyWords& backup) {
    std::vector<uint16_t> keys;
    // One entry per backup key, in the map's order.
    for (const auto& [key, words] : backup) keys.push_back(key);
    return keys;
}

bool PlanRestore(const keytext::KeyWords& backup, const keytext::KeyWords& current,
                 ChangePlan& plan, std::string&) {
    PlanBuilder builder(current);
    // ConfigurationKeys gives the row order; pairing keys are not in it and are handled below.
    for (uint16_t key : ConfigurationKeys()) {
        const keytext::Words* words = Find(backup, key);
        if (!words) continue;
        if (builder.WriteIfChanged(key, *words) && key == KEY_PIN_CODE) {
            builder.NotePinChanged();
            // Passing the backup as keep means pairing keys the backup holds are not cleared; the
            // loop below writes them if they differ.
            builder.ClearPairingKeys(backup);
        }
    }
    for (const auto& [key, words] : backup) {
        // Keys outside the configuration set, such as pairing keys from a full key file, come
        // after the row-ordered writes.
        if (!IsConfigurationKey(key)) builder.WriteIfChanged(key, words);
    }
    plan = builder.Finish();
    return true;
}

std::string DescribeChange(const SettingChange& change) {
    const std::string name = SettingName(change.setting);
    // The PIN's value is never shown, only that it changed.
    if (change.setting == Setting::Pin) return name + ": changed";
    return name + ": " + DisplayText(change.setting, change.before) + " -> " +
           DisplayText(change.setting, change.after);
}

}  // namespace settings

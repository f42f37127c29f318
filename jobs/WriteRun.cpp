/*
 * Runs one write job on an open session: RunWrite builds a PlanRun, whose Run reads the keys the
 * request's source needs and plans from the words held. It then either only shows the plan (a dry
 * run, or nothing differs) or saves a backup of the words read, writes the steps, optionally reads
 * them back, shows changes and warnings, and resets when asked. PlanRun's written_ and cleared_
 * record the keys the adapter accepted; KeepTakenSteps, Verify and the data-speed report depend on
 * them. Fail prints each failure and collects it, and the first becomes the outcome's message. The
 * pair callbacks beforeWrite and beforeReset can stop the run before writing or resetting.
 */
#include "jobs/WriteRun.h"

#include <algorithm>

#include "base/TextEscaping.h"
#include "connection/AdapterConnection.h"
#include "jobs/BackupSaving.h"
#include "jobs/KeyAccess.h"
#include "settings/BackupFile.h"
#include "settings/ChangePlan.h"
#include "settings/ReadBack.h"
#include "config/KeyMap.h"
#include "keytext/KeyText.h"
#include "settings/SettingValues.h"
#include "device/TestEngine.h"

namespace jobs {

namespace {

// The keys read here become the "current" words that Plan later gives to the same source's
// planner; the empty list after the switch is reached only for a Source value outside the enum.
std::vector<uint16_t> KeysToRead(const WriteRequest& request) {
    switch (request.source) {
        case WriteRequest::Source::Settings:
            return settings::KeysToRead(request.changes);
        case WriteRequest::Source::FactorySet:
            return settings::KeysOfFactorySet();
        case WriteRequest::Source::Backup:
            return settings::KeysToReadForRestore(request.backup);
    }
    return {};
}

// False with error set means no plan; Run turns that into a failure with nothing written.
bool Plan(const WriteRequest& request, const keytext::KeyWords& current, settings::ChangePlan& plan,
          std::string& error) {
    switch (request.source) {
        case WriteRequest::Source::Settings:
            return settings::PlanChanges(request.changes, current, plan, error);
        case WriteRequest::Source::FactorySet:
            return settings::PlanFactorySet(request.factoryPin, request.keepPairings, current, plan,
                                            error);
        case WriteRequest::Source::Backup:
            return settings::PlanRestore(request.backup, current, plan, error);
    }
    return false;
}

// The PIN and every pairing key count as secret: their words never reach a message.
bool IsSecret(uint16_t key) {
    return key == KEY_PIN_CODE || settings::IsPairingKey(key);
}

std::string ShownWords(const keytext::Words& words) {
    return words.empty() ? "no words" : settings::FormatWords(words);
}

// What the user sees of a read-back that differs: the settings it changes
// in their own words first, then the key's words; never a secret's words.
std::string DifferentWords(uint16_t key, const keytext::Words& back,
                           const keytext::Words& written) {
    // A secret key gets a fixed sentence; otherwise, when ReadBackText has nothing to say, the
    // message is "it reads back" with both word lists, and when it does, its text leads and the
    // words follow in brackets.
    if (IsSecret(key)) return "it reads back other words than were written";
    const std::string words = ShownWords(back) + " instead of " + ShownWords(written);
    const std::string told = settings::ReadBackText(key, back, written);
    if (told.empty()) return "it reads back " + words;
    return told + " (words " + words + ")";
}

// dryRun: the lines are what diff was asked to show, kept with -q.
void ShowChanges(const settings::ChangePlan& plan, bool dryRun, connection::AdapterOutput& output,
                 WriteOutcome& outcome) {
    // A dry run's lines go out as data, so they survive a quiet run; a real run's are ordinary
    // lines.
    auto show = [&](const std::string& line) { dryRun ? output.Data(line) : output.Line(line); };
    for (const settings::SettingChange& change : plan.changes) {
        show(base::TerminalText(settings::DescribeChange(change)));
        // Run calls this once on either path, so the outcome's lists are filled once, in plan
        // order.
        outcome.settingChanges.push_back(change);
        outcome.changed.push_back(settings::SettingName(change.setting));
    }
    // Keys of a full key file that no setting covers.
    for (const settings::PlanStep& step : plan.steps) {
        // Configuration and pairing keys are left out here; any other key is listed by its name,
        // e.g. key 0x300 as "&0300: written".
        if (settings::IsConfigurationKey(step.key) || settings::IsPairingKey(step.key)) continue;
        std::string name = keytext::FormatKeyName(step.key);
        show(name + ": " + (step.kind == settings::PlanStep::Kind::Write ? "written" : "cleared"));
        outcome.otherKeys.push_back(name);
        outcome.changed.push_back(name);
    }
    outcome.shownChanges = true;
}

// The new data-mode speed when the plan changes it to one of the list. A
// restored code of no row (unknown) has no speed to tell.
std::optional<unsigned long> NewBaud(const settings::ChangePlan& plan) {
    // The first Baud change wins, and its after.number is the speed.
    for (const settings::SettingChange& change : plan.changes) {
        if (change.setting == settings::Setting::Baud) return change.after.number;
    }
    return std::nullopt;
}

// One instance per run; it holds references to the caller's request, session, output and the
// address and firmware strings it may update.
class PlanRun {
public:
    PlanRun(const WriteRequest& request, testengine::Session& session,
            connection::AdapterOutput& output, std::string& address, std::string& firmware)
        : request_(request),
          session_(session),
          output_(output),
          address_(address),
          firmware_(firmware) {}

    WriteOutcome Run();

private:
    // Every failure is printed and kept; only the first becomes the outcome's message.
    void Fail(const std::string& message) {
        output_.Error(message);
        errors_.push_back(message);
        if (outcome_.message.empty()) outcome_.message = message;
    }
    bool Write(const settings::ChangePlan& plan, size_t& done, size_t total);
    // After a failed step, only the steps the adapter took and the changes
    // they make, so the output and the report never claim what was not
    // stored.
    void KeepTakenSteps(settings::ChangePlan& plan, const keytext::KeyWords& before) const;
    bool Verify(const settings::ChangePlan& plan, size_t& done, size_t total);

    const WriteRequest& request_;
    testengine::Session& session_;
    connection::AdapterOutput& output_;
    // The caller's strings: Run fills the address only when it is empty, and overwrites the
    // firmware only when a non-empty one is read.
    std::string& address_;
    std::string& firmware_;
    WriteOutcome outcome_;
    std::vector<std::string> errors_;
    // Keys the adapter accepted, in step order; a failed step appears in neither list.
    std::vector<uint16_t> written_;
    std::vector<uint16_t> cleared_;
};

// Every step is tried even after a failure, and done advances once per step, skipped ones
// included; the result is false if any step failed.
bool PlanRun::Write(const settings::ChangePlan& plan, size_t& done, size_t total) {
    bool ok = true;
    bool pinFailed = false;
    for (const settings::PlanStep& step : plan.steps) {
        output_.Progress(connection::WorkStage::Writing, done, total);
        if (step.kind == settings::PlanStep::Kind::Clear) {
            // The pairings go only with a PIN that was stored.
            if (!(pinFailed && settings::IsPairingKey(step.key))) {
                int32_t status = session_.ClearKey(step.key, STORE_WRITE);
                if (status == TE_STATUS_OK) {
                    cleared_.push_back(step.key);
                } else {
                    Fail("clearing " + KeyLabel(step.key) +
                         " failed: " + connection::StatusText(status));
                    ok = false;
                }
            }
        } else {
            int32_t status = session_.WriteKey(
                step.key, STORE_WRITE, static_cast<uint16_t>(step.words.size()), step.words.data());
            if (status == TE_STATUS_OK) {
                written_.push_back(step.key);
            } else {
                Fail("writing " + KeyLabel(step.key) +
                     " failed: " + connection::StatusText(status));
                ok = false;
                if (step.key == KEY_PIN_CODE) pinFailed = true;
            }
        }
        // Counted whether the step was sent, skipped, accepted or refused.
        ++done;
    }
    return ok;
}

// Rebuilds the plan from the words read before: only accepted steps are applied, in order, and the
// changes are derived again. E.g. a plan writing A and B where only A was taken keeps step A, and
// its changes are those between before and before with A's words.
void PlanRun::KeepTakenSteps(settings::ChangePlan& plan, const keytext::KeyWords& before) const {
    keytext::KeyWords taken = before;
    std::vector<settings::PlanStep> steps;
    for (const settings::PlanStep& step : plan.steps) {
        const std::vector<uint16_t>& done =
            step.kind == settings::PlanStep::Kind::Write ? written_ : cleared_;
        if (std::find(done.begin(), done.end(), step.key) == done.end()) continue;
        if (step.kind == settings::PlanStep::Kind::Write) {
            taken[step.key] = step.words;
        } else {
            taken.erase(step.key);
        }
        steps.push_back(step);
    }
    plan.steps = std::move(steps);
    plan.changes = settings::ChangesBetween(before, taken);
    // Paired devices must pair again only when the PIN was stored and the
    // pairings went.
    bool pinStored = std::find(written_.begin(), written_.end(), KEY_PIN_CODE) != written_.end();
    // A PIN change is reported only when the PIN write itself was accepted.
    plan.pinChanged = plan.pinChanged && pinStored;
    bool pairingsCleared = std::any_of(cleared_.begin(), cleared_.end(), settings::IsPairingKey);
    // The pairings warning stays only when both the PIN was stored and at least one pairing key
    // was cleared.
    if (!pinStored || !pairingsCleared) {
        auto& warnings = plan.warnings;
        warnings.erase(
            std::remove(warnings.begin(), warnings.end(), settings::kPairingsClearedWarning),
            warnings.end());
    }
}

// Reads back only the write steps the adapter accepted. A refused read or differing words count as
// failures, but the loop goes on checking the rest.
bool PlanRun::Verify(const settings::ChangePlan& plan, size_t& done, size_t total) {
    bool ok = true;
    for (const settings::PlanStep& step : plan.steps) {
        if (step.kind != settings::PlanStep::Kind::Write) continue;
        if (std::find(written_.begin(), written_.end(), step.key) == written_.end()) continue;
        output_.Progress(connection::WorkStage::Verifying, done, total);
        // Zeroed buffer of the largest value; length tells how many words the session filled.
        uint16_t words[testengine::kMaxValueWords] = {};
        uint16_t length = 0;
        int32_t status =
            session_.ReadKey(step.key, STORE_READ, testengine::kMaxValueWords, words, &length);
        ++done;
        if (status != TE_STATUS_OK) {
            Fail("verifying " + KeyLabel(step.key) + " failed: " + connection::StatusText(status));
            ok = false;
            continue;
        }
        // Only the first length words are compared, so a shorter or longer read-back differs.
        keytext::Words back(words, words + length);
        if (back != step.words) {
            Fail("verifying " + KeyLabel(step.key) +
                 " failed: " + DifferentWords(step.key, back, step.words));
            ok = false;
        }
    }
    return ok;
}

WriteOutcome PlanRun::Run() {
    // Every return hands back a copy of the member, with whatever Fail has set so far.
    WriteOutcome& outcome = outcome_;
    // A caller that has read the address already is not asked it again.
    if (address_.empty()) ReadAddress(session_, address_);
    std::vector<uint16_t> keys = KeysToRead(request_);
    KeyReads reads = ReadKeys(session_, keys, output_, 0, keys.size());
    // A key that exists but could not be read would be missing from the
    // backup: nothing is written then.
    if (!reads.failed.empty()) {
        for (const auto& [key, reason] : reads.failed) {
            Fail("reading " + KeyLabel(key) + " failed: " + reason + "; nothing written");
        }
        return outcome;
    }
    settings::ChangePlan plan;
    std::string error;
    if (!Plan(request_, reads.held, plan, error)) {
        Fail(error + "; nothing written");
        return outcome;
    }
    // A dry run or an empty plan ends here with ok set, without a backup, write or reset.
    if (request_.dryRun || plan.Empty()) {
        if (plan.Empty()) {
            request_.dryRun ? output_.Data("no changes") : output_.Line("no changes");
        }
        ShowChanges(plan, request_.dryRun, output_, outcome);
        outcome.planOnly = true;
        outcome.ok = true;
        // A dry run only tells what would change.
        outcome.pinChanged = plan.pinChanged && !request_.dryRun;
        return outcome;
    }

    // Read now so the backup records it; an empty read keeps the firmware the caller already knew.
    const std::string firmware = ReadFirmware(session_);
    if (!firmware.empty()) firmware_ = firmware;
    base::UtcTime now = base::UtcNow();
    // Formatted from the words read before any write, so the backup holds the old values.
    std::string text =
        settings::FormatBackup({address_, firmware_, now.iso}, plan.WrittenKeys(), reads.held);
    // An empty path means saving failed, with error as its reason; nothing is written then.
    std::string backup = SaveBackup(address_, now, text, error);
    if (backup.empty()) {
        Fail("cannot save the backup: " + error + "; nothing written");
        return outcome;
    }
    output_.Line("backup: " + backup);
    outcome.backup = backup;
    // Told before beforeWrite, so the caller learns of the backup even when the other side of a
    // pair then fails.
    if (request_.backupSaved) request_.backupSaved(backup);
    if (request_.beforeWrite && !request_.beforeWrite()) {
        Fail("nothing written: the other adapter of the pair failed");
        return outcome;
    }

    // Set before the first write: from here on, keys may have changed.
    outcome.writeBegun = true;
    // E.g. 5 steps with verify and 3 written keys gives a total of 8 progress steps.
    size_t total = plan.steps.size() + (request_.verify ? plan.WrittenKeys().size() : 0);
    size_t done = 0;
    bool ok = Write(plan, done, total);
    // After a failed write, the plan shrinks to the accepted steps, so only those are read back,
    // shown and counted.
    if (!ok) KeepTakenSteps(plan, reads.held);
    if (request_.verify) {
        // Verify runs even after a write failure; ok stays false if either part failed, and
        // verified keeps the combined result.
        ok = Verify(plan, done, total) && ok;
        outcome.verified = ok;
    }
    ShowChanges(plan, false, output_, outcome);
    for (const std::string& warning : plan.warnings) output_.Warning(warning);
    outcome.warnings = plan.warnings;
    if (request_.verify) {
        // Counts the written keys of the possibly shrunken plan; e.g. 1 gives "verified: 1 key".
        size_t verified = plan.WrittenKeys().size();
        output_.Line(ok ? "verified: " + std::to_string(verified) +
                              (verified == 1 ? " key" : " keys")
                        : "not verified");
    }

    std::optional<unsigned long> baud = NewBaud(plan);
    // The new speed is reported only when the plan changed it and the adapter accepted the UART
    // format key.
    if (baud && std::find(written_.begin(), written_.end(), KEY_UART_FORMAT) != written_.end()) {
        outcome.nextDataBaud = baud;
        if (request_.dataBaudChanged) request_.dataBaudChanged(*outcome.nextDataBaud);
    }
    // A reset happens only when every step so far succeeded.
    if (ok && request_.resetAfter) {
        if (request_.beforeReset && !request_.beforeReset()) {
            // Written as asked, but not in the state asked for.
            Fail("written, but not reset: the other side of the pair failed");
            ok = false;
        } else {
            output_.Progress(connection::WorkStage::Resetting);
            // Warm or cold as the request asks; a refused status is a failure, but the keys stay
            // written.
            int32_t status = request_.warmReset ? session_.WarmReset() : session_.ColdReset();
            if (status == TE_STATUS_OK) {
                output_.Line("reset: done");
            } else {
                Fail(std::string(request_.warmReset ? "warm" : "cold") +
                     " reset failed: " + connection::StatusText(status));
                ok = false;
            }
        }
    }
    // Copied only here, so runs that ended earlier carry a message but no errors list.
    outcome.errors = errors_;
    outcome.ok = ok;
    // Taken from the plan after KeepTakenSteps, so a refused PIN write reports no change.
    outcome.pinChanged = plan.pinChanged;
    return outcome;
}

}  // namespace

WriteOutcome RunWrite(const WriteRequest& request, testengine::Session& session,
                      connection::AdapterOutput& output, std::string& address,
                      std::string& firmware) {
    // A fresh PlanRun per call, so written_, cleared_ and errors_ start empty.
    return PlanRun(request, session, output, address, firmware).Run();
}

}  // namespace jobs

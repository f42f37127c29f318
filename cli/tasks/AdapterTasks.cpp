// backup, reset and the raw key commands.
#include "base/UtcTime.h"
#include "connection/AdapterConnection.h"
#include "jobs/BackupSaving.h"
#include "cli/tasks/AdapterTasks.h"
#include "jobs/KeyAccess.h"
#include "jobs/PrivateFile.h"
#include "settings/BackupFile.h"
#include "keytext/KeyText.h"
#include "device/TestEngine.h"

namespace cli {

namespace {

// Prints the message, keeps it in the record and marks the adapter failed. Each task returns right
// after calling it.
void Fail(PortOutput& output, PortResult& result, const std::string& message) {
    output.Error(message);
    result.record.message = message;
    result.record.outcome = station::Outcome::Failed;
}

// A task's only path to an Ok outcome. RunOne starts every record as Failed.
void Succeed(PortResult& result) {
    result.record.outcome = station::Outcome::Ok;
}

// Before a raw write or clear: the key's old words (or that it had none) in
// a backup file, so that `restore --any-key` can put it back. Read from the
// stores the command changes.
bool SaveKeyBackup(testengine::Session& session, uint16_t key, uint16_t stores, PortOutput& output,
                   PortResult& result) {
    // The address, firmware and time head the backup so that restore can match it to this adapter.
    station::AdapterRecord& record = result.record;
    jobs::ReadAddress(session, record.address);
    record.firmware = jobs::ReadFirmware(session);
    jobs::KeyReads reads = jobs::ReadKeys(session, {key}, output, 0, 1, stores);
    // A key that cannot be read leaves nothing to put back, so the change is abandoned before any
    // write.
    if (!reads.failed.empty()) {
        Fail(output, result,
             "reading " + jobs::KeyLabel(key) + " failed: " + reads.failed[0].second +
                 "; nothing written");
        return false;
    }
    base::UtcTime now = base::UtcNow();
    // The header is formatted with no keys, then exactly one line is added: the key's words, or a
    // comment that the key was absent, so restoring can clear it again.
    std::string text = settings::FormatBackup({record.address, record.firmware, now.iso}, {}, {});
    auto held = reads.held.find(key);
    if (held != reads.held.end()) {
        text += keytext::FormatKeyLine(key, held->second) + "\n";
    } else {
        text += "// " + keytext::FormatKeyName(key) + " is not held\n";
    }
    std::string error;
    std::string backup = jobs::SaveBackup(record.address, now, text, error);
    // An empty path means the save failed, and error says why.
    if (backup.empty()) {
        Fail(output, result, "cannot save the backup: " + error + "; nothing written");
        return false;
    }
    output.Line("backup: " + backup);
    record.backup = backup;
    return true;
}

}  // namespace

AdapterTask MakeBackupTask(const std::string& file) {
    return
        [file](connection::AdapterConnection& connection, PortOutput& output, PortResult& result) {
            testengine::Session& session = connection.Session();
            station::AdapterRecord& record = result.record;
            jobs::ReadAddress(session, record.address);
            record.firmware = jobs::ReadFirmware(session);
            const std::vector<uint16_t>& keys = settings::ConfigurationKeys();
            // Reads every configuration key, not only those the profile changes.
            jobs::KeyReads reads = jobs::ReadKeys(session, keys, output, 0, keys.size());
            // An incomplete backup would restore as if the key were absent.
            if (!reads.failed.empty()) {
                std::string message;
                // Every failed key is listed, joined by "; ".
                for (const auto& [key, reason] : reads.failed) {
                    message += (message.empty() ? "" : "; ") +
                               ("reading " + jobs::KeyLabel(key) + " failed: " + reason);
                }
                Fail(output, result, message + "; no backup written");
                return;
            }
            std::string text = settings::FormatBackup(
                {record.address, record.firmware, base::UtcNow().iso}, keys, reads.held);
            std::string error;
            // The whole file is replaced only after all keys were read, so a failed read never
            // overwrites an earlier backup.
            if (!jobs::ReplacePrivateFile(file, text, error)) {
                Fail(output, result, error);
                return;
            }
            output.Line("backup: " + file);
            record.backup = file;
            // Counts only the keys the adapter holds, so this may be fewer than the configuration
            // keys read.
            result.data["keys"] = reads.held.size();
            Succeed(result);
        };
}

AdapterTask MakeResetTask() {
    return [](connection::AdapterConnection& connection, PortOutput& output, PortResult& result) {
        jobs::ReadAddress(connection.Session(), result.record.address);
        output.Progress(connection::WorkStage::Resetting);
        int32_t status = connection.Session().ColdReset();
        // A failed reset reports the status text and leaves the outcome Failed.
        if (status != TE_STATUS_OK) {
            Fail(output, result, "cold reset failed: " + connection::StatusText(status));
            return;
        }
        output.Line("reset: done");
        Succeed(result);
    };
}

AdapterTask MakeKeyGetTask(uint16_t key, uint16_t stores) {
    return [key, stores](connection::AdapterConnection& connection, PortOutput& output,
                         PortResult& result) {
        testengine::Session& session = connection.Session();
        jobs::ReadAddress(session, result.record.address);
        // The buffer is zeroed and sized to the largest value. length says how many words were
        // filled.
        uint16_t words[testengine::kMaxValueWords] = {};
        uint16_t length = 0;
        int32_t status = session.ReadKey(key, stores, testengine::kMaxValueWords, words, &length);
        // The key's name goes into the data before the read, so a failed read still reports which
        // key it was.
        result.data["key"] = keytext::FormatKeyName(key);
        if (status != TE_STATUS_OK) {
            Fail(output, result,
                 "reading " + jobs::KeyLabel(key) + " failed: " + connection::StatusText(status));
            return;
        }
        keytext::Words value(words, words + length);
        output.Data(keytext::FormatKeyLine(key, value));
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (uint16_t word : value) {
            char hex[8];
            // Each word becomes four lowercase hex digits. 0x1a gives "001a", and hex[8] holds the
            // most a uint16_t can need.
            std::snprintf(hex, sizeof hex, "%04x", word);
            list.push_back(hex);
        }
        result.data["words"] = list;
        Succeed(result);
    };
}

AdapterTask MakeKeySetTask(uint16_t key, uint16_t stores, const keytext::Words& words) {
    return [key, stores, words](connection::AdapterConnection& connection, PortOutput& output,
                                PortResult& result) {
        testengine::Session& session = connection.Session();
        result.data["key"] = keytext::FormatKeyName(key);
        // Nothing is written unless the old value was saved first. On failure SaveKeyBackup has
        // already marked the result.
        if (!SaveKeyBackup(session, key, stores, output, result)) return;
        output.Progress(connection::WorkStage::Writing);
        int32_t status =
            session.WriteKey(key, stores, static_cast<uint16_t>(words.size()), words.data());
        if (status != TE_STATUS_OK) {
            Fail(output, result,
                 "writing " + jobs::KeyLabel(key) + " failed: " + connection::StatusText(status));
            return;
        }
        // Read back from the same stores: the write went to the first of them.
        output.Progress(connection::WorkStage::Verifying);
        uint16_t back[testengine::kMaxValueWords] = {};
        uint16_t length = 0;
        status = session.ReadKey(key, stores, testengine::kMaxValueWords, back, &length);
        if (status != TE_STATUS_OK) {
            Fail(output, result,
                 "verifying " + jobs::KeyLabel(key) + " failed: " + connection::StatusText(status));
            return;
        }
        // Both the length and every word must match. A shorter or longer read-back fails like a
        // changed word.
        if (keytext::Words(back, back + length) != words) {
            Fail(output, result,
                 "verifying " + jobs::KeyLabel(key) + " failed: it reads back other words");
            return;
        }
        output.Line("written: " + keytext::FormatKeyName(key) + ", " +
                    std::to_string(words.size()) + " words, verified");
        // Records the key as changed only after it was verified.
        result.record.changes.push_back(keytext::FormatKeyName(key));
        Succeed(result);
    };
}

AdapterTask MakeKeyClearTask(uint16_t key, uint16_t stores) {
    return [key, stores](connection::AdapterConnection& connection, PortOutput& output,
                         PortResult& result) {
        testengine::Session& session = connection.Session();
        result.data["key"] = keytext::FormatKeyName(key);
        // The backup is the same as for a write. A clear is not read back, so success rests on the
        // status alone.
        if (!SaveKeyBackup(session, key, stores, output, result)) return;
        output.Progress(connection::WorkStage::Clearing);
        int32_t status = session.ClearKey(key, stores);
        if (status != TE_STATUS_OK) {
            Fail(output, result,
                 "clearing " + jobs::KeyLabel(key) + " failed: " + connection::StatusText(status));
            return;
        }
        output.Line("cleared: " + keytext::FormatKeyName(key));
        result.record.changes.push_back(keytext::FormatKeyName(key));
        Succeed(result);
    };
}

}  // namespace cli

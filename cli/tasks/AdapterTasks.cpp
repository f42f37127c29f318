// backup, reset and the raw key commands.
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

void Fail(PortOutput& output, jobs::AdapterResult& result, const std::string& message) {
    output.Error(message);
    result.message = message;
    result.ok = false;
}

// Before a raw write or clear: the key's old words (or that it had none) in
// a backup file, so that `restore --any-key` can put it back. Read from the
// stores the command changes.
bool SaveKeyBackup(testengine::Session& session, uint16_t key, uint16_t stores, PortOutput& output,
                   jobs::AdapterResult& result) {
    jobs::ReadAddress(session, result);
    jobs::ReadFirmware(session, result);
    jobs::KeyReads reads = jobs::ReadKeys(session, {key}, output, 0, 1, stores);
    if (!reads.failed.empty()) {
        Fail(output, result,
             "reading " + jobs::KeyLabel(key) + " failed: " + reads.failed[0].second +
                 "; nothing written");
        return false;
    }
    jobs::UtcTime now = jobs::UtcNow();
    std::string text = settings::FormatBackup({result.address, result.firmware, now.iso}, {}, {});
    auto held = reads.held.find(key);
    if (held != reads.held.end()) {
        text += keytext::FormatKeyLine(key, held->second) + "\n";
    } else {
        text += "// " + keytext::FormatKeyName(key) + " is not held\n";
    }
    std::string error;
    std::string backup = jobs::SaveBackup(result.address, now, text, error);
    if (backup.empty()) {
        Fail(output, result, "cannot save the backup: " + error + "; nothing written");
        return false;
    }
    output.Line("backup: " + backup);
    result.json["backup"] = backup;
    result.backup = backup;
    return true;
}

}  // namespace

AdapterTask MakeBackupTask(const std::string& file) {
    return [file](connection::AdapterConnection& connection, PortOutput& output,
                  jobs::AdapterResult& result) {
        testengine::Session& session = connection.Session();
        jobs::ReadAddress(session, result);
        jobs::ReadFirmware(session, result);
        const std::vector<uint16_t>& keys = settings::ConfigurationKeys();
        jobs::KeyReads reads = jobs::ReadKeys(session, keys, output, 0, keys.size());
        // An incomplete backup would restore as if the key were absent.
        if (!reads.failed.empty()) {
            std::string message;
            for (const auto& [key, reason] : reads.failed) {
                message += (message.empty() ? "" : "; ") +
                           ("reading " + jobs::KeyLabel(key) + " failed: " + reason);
            }
            Fail(output, result, message + "; no backup written");
            return;
        }
        std::string text = settings::FormatBackup(
            {result.address, result.firmware, jobs::UtcNow().iso}, keys, reads.held);
        std::string error;
        if (!jobs::ReplacePrivateFile(file, text, error)) {
            Fail(output, result, error);
            return;
        }
        output.Line("backup: " + file);
        result.json["backup"] = file;
        result.backup = file;
        result.json["keys"] = reads.held.size();
        result.ok = true;
    };
}

AdapterTask MakeResetTask() {
    return [](connection::AdapterConnection& connection, PortOutput& output,
              jobs::AdapterResult& result) {
        jobs::ReadAddress(connection.Session(), result);
        output.Progress(connection::WorkStage::Resetting);
        int32_t status = connection.Session().ColdReset();
        if (status != TE_STATUS_OK) {
            Fail(output, result, "cold reset failed: " + connection::StatusText(status));
            return;
        }
        output.Line("reset: done");
        result.ok = true;
    };
}

AdapterTask MakeKeyGetTask(uint16_t key, uint16_t stores) {
    return [key, stores](connection::AdapterConnection& connection, PortOutput& output,
                         jobs::AdapterResult& result) {
        testengine::Session& session = connection.Session();
        jobs::ReadAddress(session, result);
        uint16_t words[testengine::kMaxValueWords] = {};
        uint16_t length = 0;
        int32_t status = session.ReadKey(key, stores, testengine::kMaxValueWords, words, &length);
        result.json["key"] = keytext::FormatKeyName(key);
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
            std::snprintf(hex, sizeof hex, "%04x", word);
            list.push_back(hex);
        }
        result.json["words"] = list;
        result.ok = true;
    };
}

AdapterTask MakeKeySetTask(uint16_t key, uint16_t stores, const keytext::Words& words) {
    return [key, stores, words](connection::AdapterConnection& connection, PortOutput& output,
                                jobs::AdapterResult& result) {
        testengine::Session& session = connection.Session();
        result.json["key"] = keytext::FormatKeyName(key);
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
        if (keytext::Words(back, back + length) != words) {
            Fail(output, result,
                 "verifying " + jobs::KeyLabel(key) + " failed: it reads back other words");
            return;
        }
        output.Line("written: " + keytext::FormatKeyName(key) + ", " +
                    std::to_string(words.size()) + " words, verified");
        result.changed.push_back(keytext::FormatKeyName(key));
        result.ok = true;
    };
}

AdapterTask MakeKeyClearTask(uint16_t key, uint16_t stores) {
    return [key, stores](connection::AdapterConnection& connection, PortOutput& output,
                         jobs::AdapterResult& result) {
        testengine::Session& session = connection.Session();
        result.json["key"] = keytext::FormatKeyName(key);
        if (!SaveKeyBackup(session, key, stores, output, result)) return;
        output.Progress(connection::WorkStage::Clearing);
        int32_t status = session.ClearKey(key, stores);
        if (status != TE_STATUS_OK) {
            Fail(output, result,
                 "clearing " + jobs::KeyLabel(key) + " failed: " + connection::StatusText(status));
            return;
        }
        output.Line("cleared: " + keytext::FormatKeyName(key));
        result.changed.push_back(keytext::FormatKeyName(key));
        result.ok = true;
    };
}

}  // namespace cli

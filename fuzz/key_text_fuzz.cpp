// Arbitrary text into the chip's text form of keys, as backups and the
// virtual adapter's store files hold it: nothing may crash, a refusal names
// the file, and what is taken, written out and parsed again is the same.
#include <cstdlib>
#include <string>
#include <vector>

#include "adapter/StoreFile.h"
#include "settings/BackupFile.h"
#include "keytext/KeyText.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckKeyText(const std::string& text) {
    std::vector<keytext::KeyTextEntry> entries;
    std::string error;
    if (!keytext::ParseKeyText(text, "in.psr", entries, error)) {
        Check(error.rfind("in.psr:", 0) == 0);
        return;
    }
    std::string again;
    for (const keytext::KeyTextEntry& entry : entries) {
        Check(entry.words.size() <= keytext::KEY_TEXT_MAX_WORDS);
        again += keytext::FormatKeyLine(entry.key, entry.words) + "\n";
    }
    std::vector<keytext::KeyTextEntry> reparsed;
    Check(keytext::ParseKeyText(again, "again.psr", reparsed, error));
    Check(reparsed.size() == entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        Check(reparsed[i].key == entries[i].key && reparsed[i].words == entries[i].words);
    }
}

void CheckBackup(const std::string& text) {
    for (bool anyKey : {false, true}) {
        keytext::KeyWords keys;
        std::string error;
        if (!settings::ParseBackup(text, "in.psr", anyKey, keys, error)) {
            Check(!error.empty());
            continue;
        }
        // Only configuration keys unless every key was asked for.
        for (const auto& [key, words] : keys) {
            Check(anyKey || settings::IsConfigurationKey(key));
        }
    }
}

void CheckStoreFile(const std::string& text) {
    adapter::KeyMap contents;
    std::string error;
    if (!adapter::StoreFile::Parse(text, "store.psr", contents, error)) {
        Check(!error.empty());
        return;
    }
    adapter::KeyMap again;
    Check(adapter::StoreFile::Parse(adapter::StoreFile::Format(contents, "again"), "again.psr",
                                    again, error));
    Check(again == contents);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckKeyText(text);
    CheckBackup(text);
    CheckStoreFile(text);
    return 0;
}

/*
 * Tracks the values each key may hold. Wrote adds to or resets a key's possibilities. Read checks
 * a value read against them and then narrows the key to that value. ToJson and Save write the map
 * as JSON.
 */
#include "tests/e2e/soak/KeyModel.h"

#include <algorithm>
#include <cstdio>

void KeyModel::Wrote(uint16_t key, const KeyValue& value, bool reportedStored) {
    std::vector<KeyValue>& possible = keys_[key];
    // A reported write leaves only its value. An unreported one keeps the old possibilities and
    // adds its own, skipping duplicates.
    if (reportedStored) possible.clear();
    if (std::find(possible.begin(), possible.end(), value) == possible.end()) {
        possible.push_back(value);
    }
}

bool KeyModel::Read(uint16_t key, const KeyValue& value) {
    auto known = keys_.find(key);
    // A key not yet in the map accepts any value read.
    bool expected = known == keys_.end() || std::find(known->second.begin(), known->second.end(),
                                                      value) != known->second.end();
    keys_[key] = {value};
    return expected;
}

std::string KeyModel::ToJson() const {
    std::string json = "{";
    for (const auto& [key, possible] : keys_) {
        char name[16];
        std::snprintf(name, sizeof name, "\"%04x\"", key);
        if (json.size() > 1) json += ", ";
        json += std::string(name) + ": [";
        for (size_t i = 0; i < possible.size(); ++i) {
            if (i) json += ", ";
            // An empty optional, a key in no store, prints as null; key 0x0300 with possibilities
            // [1, 2] and none prints "0300": [[1, 2], null].
            if (!possible[i]) {
                json += "null";
                continue;
            }
            json += "[";
            for (size_t w = 0; w < possible[i]->size(); ++w) {
                if (w) json += ", ";
                json += std::to_string((*possible[i])[w]);
            }
            json += "]";
        }
        json += "]";
    }
    return json + "}\n";
}

bool KeyModel::Save(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    std::string json = ToJson();
    bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
    // fclose runs even when the write fell short, and either failure returns false.
    return std::fclose(file) == 0 && written;
}

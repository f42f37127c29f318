// What a soak knows about each key: the values the adapter may hold, given
// what the library reported. A reported write or clear leaves one
// possibility; a failed one adds its value, since it may have landed before
// the line lost the answer. A successful read narrows the key to its value.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// No value: the key is in no store of the mask.
using KeyValue = std::optional<std::vector<uint16_t>>;

class KeyModel {
public:
    // A key never touched may hold anything: it is not in the model.
    void Wrote(uint16_t key, const KeyValue& value, bool reportedStored);
    // False when the value read is none of the possibilities.
    bool Read(uint16_t key, const KeyValue& value);

    const std::map<uint16_t, std::vector<KeyValue>>& Possibilities() const { return keys_; }
    // JSON: {"0300": [null, [1, 2]], ...}, key in four-digit hexadecimal.
    std::string ToJson() const;
    bool Save(const std::string& path) const;

private:
    std::map<uint16_t, std::vector<KeyValue>> keys_;
};

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "link/Pdu.h"

namespace adapter {

using Value = std::vector<uint16_t>;
using KeyMap = std::map<uint16_t, Value>;

// The chip's four stores, in the order reads and writes search them.
enum class Store { Ram, Implementation, Factory, Rom };
constexpr std::array<Store, 4> kSearchOrder{Store::Ram, Store::Implementation, Store::Factory,
                                            Store::Rom};

// The chip keeps values of up to this many words.
constexpr size_t kMaxValueWords = 255;

// The store bits of a mask; a mask of 0 means every store.
uint16_t StoreBit(Store store);
const char* StoreName(Store store);

// The persistent store of the chip: read, size, write and clear by store
// mask. No I/O; whoever owns the files saves the stores that changed.
class PsStores {
public:
    const KeyMap& Contents(Store store) const { return stores_[Index(store)]; }
    void Replace(Store store, KeyMap contents) { stores_[Index(store)] = std::move(contents); }
    // What a reboot loses.
    void ClearRam() { stores_[Index(Store::Ram)].clear(); }

    // The value from the first store of the mask that holds the key.
    // TOO_BIG when it has more than capacity words.
    link::ChipStatus Read(uint16_t key, uint16_t mask, size_t capacity, Value& value) const;
    link::ChipStatus Size(uint16_t key, uint16_t mask, uint16_t& size) const;
    // Into the first writable store of the mask; *written tells which.
    link::ChipStatus Write(uint16_t key, uint16_t mask, const Value& value, Store* written);
    // From every writable store of the mask; changed lists those that held it.
    link::ChipStatus Clear(uint16_t key, uint16_t mask, std::vector<Store>* changed);

    // Where a write with this mask goes; nothing when no store of it is
    // writable or the mask is not one.
    static std::optional<Store> WriteTarget(uint16_t mask);
    static std::vector<Store> ClearTargets(uint16_t mask);
    static bool IsValidMask(uint16_t mask);

private:
    static size_t Index(Store store) { return static_cast<size_t>(store); }
    const Value* Find(uint16_t key, uint16_t mask) const;

    std::array<KeyMap, 4> stores_;
};

}  // namespace adapter

/*
 * Maps store masks onto four key maps and runs lookups and changes over them in kSearchOrder. A
 * mask is valid only when it sets no bits beyond the four store bits, and kStoreAll selects every
 * store. Read and Size return the first hit in search order. Write goes into the first writable
 * store the mask selects, and Clear erases from every writable one. The ROM store is never a write
 * or clear target.
 */
#include "adapter/PsStores.h"

namespace adapter {
namespace {

// These are the only bits a valid mask may set, and IsValidMask rejects anything outside them.
constexpr uint16_t kAllStoreBits =
    link::kStoreRam | link::kStoreImplementation | link::kStoreFactory | link::kStoreRom;

// kStoreAll selects every store whatever its bits are; any other mask must contain the store's own
// bit.
bool InMask(Store store, uint16_t mask) {
    return mask == link::kStoreAll || (mask & StoreBit(store)) != 0;
}

bool IsWritable(Store store) {
    return store != Store::Rom;
}

}  // namespace

uint16_t StoreBit(Store store) {
    switch (store) {
        case Store::Ram:
            return link::kStoreRam;
        case Store::Implementation:
            return link::kStoreImplementation;
        case Store::Factory:
            return link::kStoreFactory;
        case Store::Rom:
            return link::kStoreRom;
    }
    // Reached only with a value outside the enumeration.
    return 0;
}

const char* StoreName(Store store) {
    switch (store) {
        case Store::Ram:
            return "RAM";
        case Store::Implementation:
            return "implementation";
        case Store::Factory:
            return "factory";
        case Store::Rom:
            return "ROM";
    }
    return "?";
}

bool PsStores::IsValidMask(uint16_t mask) {
    return (mask & ~kAllStoreBits) == 0;
}

// Example: a mask with only the ROM bit set selects nothing writable, so the result is empty and
// Write reports READ_ONLY.
std::optional<Store> PsStores::WriteTarget(uint16_t mask) {
    if (!IsValidMask(mask)) return std::nullopt;
    for (Store store : kSearchOrder) {
        if (InMask(store, mask) && IsWritable(store)) return store;
    }
    return std::nullopt;
}

std::vector<Store> PsStores::ClearTargets(uint16_t mask) {
    std::vector<Store> targets;
    if (!IsValidMask(mask)) return targets;
    for (Store store : kSearchOrder) {
        if (InMask(store, mask) && IsWritable(store)) targets.push_back(store);
    }
    return targets;
}

// Does not check the mask itself; Read and Size validate it before calling.
const Value* PsStores::Find(uint16_t key, uint16_t mask) const {
    for (Store store : kSearchOrder) {
        if (!InMask(store, mask)) continue;
        const KeyMap& contents = Contents(store);
        auto it = contents.find(key);
        if (it != contents.end()) return &it->second;
    }
    return nullptr;
}

link::ChipStatus PsStores::Read(uint16_t key, uint16_t mask, size_t capacity, Value& value) const {
    if (!IsValidMask(mask)) return link::kStatusBadReq;
    const Value* found = Find(key, mask);
    if (found == nullptr) return link::kStatusNoValue;
    // Checked before copying, so value is left as it was whenever the status is not OK.
    if (found->size() > capacity) return link::kStatusTooBig;
    value = *found;
    return link::kStatusOk;
}

link::ChipStatus PsStores::Size(uint16_t key, uint16_t mask, uint16_t& size) const {
    if (!IsValidMask(mask)) return link::kStatusBadReq;
    const Value* found = Find(key, mask);
    if (found == nullptr) return link::kStatusNoValue;
    // Write caps every value it stores at kMaxValueWords, which fits in 16 bits.
    size = static_cast<uint16_t>(found->size());
    return link::kStatusOk;
}

link::ChipStatus PsStores::Write(uint16_t key, uint16_t mask, const Value& value, Store* written) {
    if (!IsValidMask(mask)) return link::kStatusBadReq;
    // Size is checked before the target, so an oversized value sent to a read-only mask reports
    // TOO_BIG.
    if (value.size() > kMaxValueWords) return link::kStatusTooBig;
    const std::optional<Store> target = WriteTarget(mask);
    if (!target) return link::kStatusReadOnly;
    // Replaces any value the key already had in that store. Stores later in search order keep
    // their copies, which reads no longer reach.
    stores_[Index(*target)][key] = value;
    if (written != nullptr) *written = *target;
    return link::kStatusOk;
}

link::ChipStatus PsStores::Clear(uint16_t key, uint16_t mask, std::vector<Store>* changed) {
    if (!IsValidMask(mask)) return link::kStatusBadReq;
    const std::vector<Store> targets = ClearTargets(mask);
    // Empty when the mask selects no writable store. A key that is absent everywhere still gives
    // OK and leaves changed untouched.
    if (targets.empty()) return link::kStatusReadOnly;
    for (Store store : targets) {
        // Only stores that actually held the key are appended.
        if (stores_[Index(store)].erase(key) != 0 && changed != nullptr) {
            changed->push_back(store);
        }
    }
    return link::kStatusOk;
}

}  // namespace adapter

#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace testengine {

// Open sessions by handle. Handles start at 1 and are never given out twice
// in a process, so a stale handle can never reach a newer session.
template <class T>
class HandleTable {
public:
    // The new handle, or 0 once every handle has been used.
    uint32_t Add(std::unique_ptr<T> item) {
        if (next_ == 0) return 0;
        uint32_t handle = next_++;
        items_.emplace(handle, std::move(item));
        return handle;
    }
    T* Find(uint32_t handle) const {
        auto it = items_.find(handle);
        return it == items_.end() ? nullptr : it->second.get();
    }
    bool Remove(uint32_t handle) { return items_.erase(handle) != 0; }
    size_t Size() const { return items_.size(); }

private:
    std::map<uint32_t, std::unique_ptr<T>> items_;
    uint32_t next_ = 1;
};

}  // namespace testengine

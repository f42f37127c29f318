#pragma once

#include <vector>

#include "adapter/ChipServer.h"

namespace adapter {

// Records every save; can be told to fail them.
class FakeSink : public StoreSink {
public:
    bool Save(Store store, const KeyMap& contents) override {
        saves.push_back({store, contents});
        return !failing;
    }
    struct Saved {
        Store store;
        KeyMap contents;
    };
    std::vector<Saved> saves;
    bool failing = false;
};

}  // namespace adapter

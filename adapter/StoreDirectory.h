#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "adapter/ChipServer.h"
#include "adapter/PsStores.h"

namespace adapter {

// The directory that holds the persistent stores: implementation.psr and
// factory.psr. Holds a lock on it so that two adapters never share one.
class StoreDirectory : public StoreSink {
public:
    static constexpr char kImplementationFile[] = "implementation.psr";
    static constexpr char kFactoryFile[] = "factory.psr";

    // Creates the directory when absent, the implementation file empty when
    // absent, and the factory file as a copy of factoryTemplate when absent;
    // then loads both into stores. A malformed file is refused, untouched.
    static std::unique_ptr<StoreDirectory> Open(const std::string& directory,
                                                const std::string& factoryTemplate,
                                                PsStores& stores, std::FILE* errors,
                                                std::string& error);
    ~StoreDirectory() override;

    // Saves atomically; reports a failure on the error stream.
    bool Save(Store store, const KeyMap& contents) override;
    std::string PathOf(Store store) const;

private:
    StoreDirectory(std::string directory, int lockFd, std::FILE* errors)
        : directory_(std::move(directory)), lockFd_(lockFd), errors_(errors) {}

    std::string directory_;
    int lockFd_;
    std::FILE* errors_;
};

}  // namespace adapter

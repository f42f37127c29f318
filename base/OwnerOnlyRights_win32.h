// Rights for files that hold a secret (a PIN, the ledger): full access for
// the user running us alone, inherited by what a new folder holds, and no
// rights taken from the folders above.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <memory>
#include <string>

namespace base {

class OwnerOnlyRights {
public:
    // False with the reason in error when the user's identity cannot be read.
    bool Make(std::string& error);
    // For CreateFile and CreateDirectory.
    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }
    // For SetFileSecurity: given again once made, as not every file system
    // keeps the rights given at creation (Wine's drives among them).
    PSECURITY_DESCRIPTOR Descriptor() const { return descriptor_.get(); }

private:
    struct LocalDeleter {
        void operator()(void* memory) const { LocalFree(memory); }
    };
    std::unique_ptr<void, LocalDeleter> descriptor_;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// DACL_SECURITY_INFORMATION with the DACL protected from inheritance.
constexpr SECURITY_INFORMATION kOwnerOnlyInformation =
    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

}  // namespace base

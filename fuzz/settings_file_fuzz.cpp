// Arbitrary text into the TOML settings files of --from: nothing may crash
// or throw, and a refusal names the file and a line.
#include <cstdlib>
#include <string>

#include "settings/SettingsFile.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    settings::SettingChanges changes;
    std::string error;
    if (settings::ParseSettingsFile(text, "in.toml", changes, error)) {
        Check(error.empty());
        return 0;
    }
    const std::string prefix = "in.toml:";
    Check(error.rfind(prefix, 0) == 0 && error.size() > prefix.size() &&
          error[prefix.size()] >= '0' && error[prefix.size()] <= '9');
    return 0;
}

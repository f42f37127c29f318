// Arbitrary name templates: nothing may crash, and every template that is
// taken renders names of 1 to 40 printable characters for any address and
// any sequence number.
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/NameTemplate.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckName(const std::string& name) {
    Check(!name.empty() && name.size() <= 40);
    for (char c : name) Check(c >= 0x20 && c <= 0x7E);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<settings::NameTemplate> name = settings::NameTemplate::Parse(text, error);
    if (!name) {
        Check(!error.empty());
        return 0;
    }
    // A unit's code is one character at least and at most the room the
    // template leaves it (the scan refuses longer ones).
    std::vector<std::string> units = {""};
    if (name->NeedsUnit()) units = {"u", std::string(name->UnitRoom(), '~')};
    // 999999: the largest number the ledger gives out.
    for (int64_t seq : {int64_t{0}, int64_t{7}, int64_t{999999}}) {
        for (const std::string& unit : units) {
            CheckName(name->Render("0002:5B:12A1B2", seq, unit));
            CheckName(name->Render("FFFF:FF:FFFFFF", seq, unit));
        }
    }
    // Without fields the template is the name itself, braces unescaped.
    if (!name->HasFields()) Check(name->Render("0000:00:000000", 1) == name->Render("", 0));
    return 0;
}

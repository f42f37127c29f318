// A build without libzint (Windows: Debian has none for mingw-w64): SVG
// labels keep their text fields, and a code in one is refused when the
// station starts.
#include "labels/CodeSymbol.h"

namespace labels {

std::optional<CodeSymbol> DrawCode(Symbology, const std::string&, std::string& error) {
    error = "this build draws no QR or DataMatrix codes (it has no libzint); use the Linux build";
    return std::nullopt;
}

std::string ZintVersion() {
    return "none";
}

}  // namespace labels

/*
 * Turns the exact words qr and datamatrix into their Symbology; any other word gives nothing.
 */
#include "labels/CodeSymbol.h"

namespace labels {

std::optional<Symbology> SymbologyNamed(const std::string& name) {
    if (name == "qr") return Symbology::Qr;
    if (name == "datamatrix") return Symbology::DataMatrix;
    return std::nullopt;
}

}  // namespace labels

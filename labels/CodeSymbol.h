// A QR or DataMatrix symbol of a value as unit squares, drawn by libzint:
// what an SVG label puts inside a rectangle.
#pragma once

#include <optional>
#include <string>

namespace labels {

enum class Symbology { Qr, DataMatrix };

// "qr" or "datamatrix"; nothing for any other name.
std::optional<Symbology> SymbologyNamed(const std::string& name);

struct CodeSymbol {
    int width = 0;   // in modules, quiet zone included
    int height = 0;  // in modules, quiet zone included
    int quietZone = 0;
    // SVG path data of the dark modules, one module a unit, the quiet zone
    // left clear around them: "M4,4h7v1h-7z...".
    std::string path;
};

// The symbol of value: QR at error correction level M, or a square
// DataMatrix. Nothing, with libzint's reason in error, for a value it
// refuses (empty, too long).
std::optional<CodeSymbol> DrawCode(Symbology symbology, const std::string& value,
                                   std::string& error);

// libzint's version as "2.11.1".
std::string ZintVersion();

}  // namespace labels

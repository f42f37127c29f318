/*
 * Draws a QR or square Data Matrix code with libzint and turns its dark rectangles into one path
 * string of M, h, v and z commands in module units, shifted by a quiet zone this code adds itself.
 * Width and height count that zone on both sides. ZintVersion formats libzint's version number as
 * text.
 */
#include "labels/CodeSymbol.h"

#include <zint.h>

#include <cmath>
#include <memory>

namespace labels {
namespace {

// Each symbol's own standard quiet zone, in modules.
constexpr int kQrQuietZone = 4;
constexpr int kDataMatrixQuietZone = 1;
constexpr int kQrLevelM = 2;

// Lets the unique_ptr free the symbol on every return, early errors included.
struct SymbolDeleter {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

}  // namespace

std::optional<CodeSymbol> DrawCode(Symbology symbology, const std::string& value,
                                   std::string& error) {
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        error = "out of memory";
        return std::nullopt;
    }
    CodeSymbol drawn;
    if (symbology == Symbology::Qr) {
        symbol->symbology = BARCODE_QRCODE;
        symbol->option_1 = kQrLevelM;
        drawn.quietZone = kQrQuietZone;
    } else {
        symbol->symbology = BARCODE_DATAMATRIX;
        symbol->option_3 = DM_SQUARE;
        drawn.quietZone = kDataMatrixQuietZone;
    }
    // The quiet zone is drawn here, not by libzint, so its size is ours.
    symbol->output_options = BARCODE_NO_QUIET_ZONES;
    symbol->show_hrt = 0;
    // Checked after the symbol is made; the deleter still frees it.
    if (value.empty()) {
        error = "the value is empty";
        return std::nullopt;
    }
    if (value.size() > ZINT_MAX_DATA_LEN) {
        error = "the value is too long for a code";
        return std::nullopt;
    }
    const int status = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char*>(value.data()),
        static_cast<int>(value.size()), 0);
    // Statuses below ZINT_ERROR are warnings and pass; an error or a symbol without vector output
    // or size is refused.
    if (status >= ZINT_ERROR || !symbol->vector || symbol->width <= 0 || symbol->rows <= 0) {
        error = std::string("libzint refuses the value: ") +
                (symbol->errtxt[0] ? symbol->errtxt : "no reason given");
        return std::nullopt;
    }
    // libzint's vector units per module; its rectangles are whole modules.
    const double module = symbol->vector->width / symbol->width;
    auto modules = [&](float units) { return static_cast<long>(std::lround(units / module)); };
    const long offset = drawn.quietZone;
    for (const zint_vector_rect* rect = symbol->vector->rectangles; rect; rect = rect->next) {
        if (rect->colour != -1) continue;  // -1: the dark colour
        const long width = modules(rect->width);
        // Each dark rectangle becomes a closed subpath; e.g. one at module 0,0, 3 wide and 1 high
        // in a QR code gives "M4,4h3v1h-3z".
        drawn.path += "M" + std::to_string(modules(rect->x) + offset) + "," +
                      std::to_string(modules(rect->y) + offset) + "h" + std::to_string(width) +
                      "v" + std::to_string(modules(rect->height)) + "h-" + std::to_string(width) +
                      "z";
    }
    // E.g. a 21-module QR code becomes 29 modules wide with its zone of 4 on each side.
    drawn.width = symbol->width + 2 * drawn.quietZone;
    drawn.height = symbol->rows + 2 * drawn.quietZone;
    return drawn;
}

std::string ZintVersion() {
    const int version = ZBarcode_Version();
    // E.g. 21203 gives "2.12.3".
    return std::to_string(version / 10000) + "." + std::to_string(version / 100 % 100) + "." +
           std::to_string(version % 100);
}

}  // namespace labels

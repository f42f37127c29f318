#pragma once

// Where an icon of iconExtent pixels starts to sit centred in clientExtent
// pixels: an odd difference is rounded up before halving.
constexpr int CentredIconOffset(int clientExtent, int iconExtent) {
    return (clientExtent - iconExtent + 1) / 2;
}

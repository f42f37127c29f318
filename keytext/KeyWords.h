// Key values as the windowless configuration code passes them around.
#pragma once

#include <stdint.h>

#include <map>
#include <vector>

namespace keytext {

using Words = std::vector<uint16_t>;
// Keys with the words the adapter holds. A key that is absent could not be
// read (or the chip does not hold it).
using KeyWords = std::map<uint16_t, Words>;

}  // namespace keytext

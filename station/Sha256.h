// The profile's digest, as the station records it.
#pragma once

#include "base/Sha256.h"

namespace station {

using base::Sha256Hex;

}  // namespace station

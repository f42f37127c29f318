/*
 * Returns the factory PIN, which is compiled in through the KESTRUNE_FACTORY_PIN macro.
 */
#include "config/FactoryPin.h"

namespace config {

const char* FactoryPinSetting() {
    return KESTRUNE_FACTORY_PIN;
}

}  // namespace config

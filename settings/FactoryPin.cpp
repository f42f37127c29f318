/*
 * Returns the factory PIN string that is fixed when the program is built.
 */
#include "settings/FactoryPin.h"

namespace settings {

const char* FactoryPinSetting() {
    return KESTRUNE_FACTORY_PIN;
}

}  // namespace settings

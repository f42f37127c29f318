// The factory PIN that Default stores: a setting of the build
// (KESTRUNE_FACTORY_PIN), the same one the form's string resource holds.
#pragma once

namespace settings {

const char* FactoryPinSetting();

}  // namespace settings

# Refuses a factory PIN that is not exactly four decimal digits. Included by
# res/CMakeLists.txt, and runnable alone: cmake -DKESTRUNE_FACTORY_PIN=... -P
if(NOT KESTRUNE_FACTORY_PIN MATCHES "^[0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "KESTRUNE_FACTORY_PIN must be exactly four decimal digits, "
                        "got \"${KESTRUNE_FACTORY_PIN}\"")
endif()

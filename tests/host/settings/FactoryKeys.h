// The adapter's delivery state as key words, the starting point of most
// cases.
#pragma once

#include "config/KeyMap.h"
#include "keytext/KeyWords.h"

namespace settings {

inline keytext::KeyWords FactoryKeys() {
    return {
        {KEY_UART_CONFIG, {0x0880}},
        {KEY_DEEP_SLEEP, {0}},
        {KEY_HANDSHAKE, {0}},
        {KEY_SPP_ROLE, {ROLE_SLAVE}},
        {KEY_DEVICE_NAME, {0x57, 0x69, 0x72, 0x65, 0x6c, 0x65, 0x73, 0x73, 0x20, 0x32,
                           0x2e, 0x34, 0x47, 0x20, 0x52, 0x53, 0x2d, 0x32, 0x33, 0x32}},
        {KEY_PIN_CODE, {'1', '2', '3', '4'}},
        {KEY_UART_FORMAT, {39, 0, 0}},
        {KEY_PEER_BDADDR, {0, 0, 0, 0}},
        {KEY_DEVICE_FLAGS, {0x483E}},
        {KEY_FIRMWARE_VERSION, {0x2E31, 0x3730}},
    };
}

}  // namespace settings

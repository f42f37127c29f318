// The sentences the configuration commands show, each in a message box.
#pragma once

// Read shows this when no test-engine session is open.
constexpr const char MSG_READ_ERROR[] = "Read Error!!";
// Write and Default show this when no session is open.
constexpr const char MSG_WRITE_ERROR[] = "Write Error!!";
constexpr const char MSG_SET_SPP_ROLE_FAILED[] = "Set SPP role unsuccessfully!!";
constexpr const char MSG_SET_DEVICE_NAME_FAILED[] = "Set device name unsuccessfully!!";
constexpr const char MSG_SET_PEER_BDADDR_FAILED[] = "Set peer BDADDR unsuccessfully!!";
constexpr const char MSG_SET_DISCOVERABLE_FAILED[] = "Set device discoverable unsuccessfully!!";
// Default also shows this when its factory flags word fails to store.
constexpr const char MSG_SET_RECONNECT_FAILED[] = "Set device reconnected unsuccessfully!!";
constexpr const char MSG_SET_PIN_CODE_FAILED[] = "Set PIN code unsuccessfully!!";
// The limit of 16 matches PIN_CODE_MAX_CHARS.
constexpr const char MSG_PIN_CODE_TOO_LONG[] = "Length of PIN code CAN NOT exceed 16 bytes!!";
// Deep sleep shares the handshake's sentence.
constexpr const char MSG_SET_HANDSHAKE_FAILED[] = "Set device handshake unsuccessfully!!";
// This covers the whole KEY_UART_FORMAT store, including parity and stop bits.
constexpr const char MSG_SET_UART_BAUDRATE_FAILED[] = "Set UART baudrate unsuccessfully!!";
constexpr const char MSG_SET_UART_CONFIG_FAILED[] = "Set UART configuration unsuccessfully!!";
// Default shows this and skips the PIN store when the built-in PIN is not exactly four digits.
constexpr const char MSG_FACTORY_PIN_INVALID[] =
    "The factory PIN code setting is not four digits; PIN code not set!!";

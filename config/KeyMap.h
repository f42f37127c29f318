// The adapter's persistent-store keys that the tool touches, what their
// words and bits mean, and the factory values that Default stores.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Store masks: reads and size queries look in every store, writes and
// clears go to the first.
constexpr uint16_t STORE_READ = 7;
constexpr uint16_t STORE_WRITE = 1;

constexpr uint16_t KEY_UART_CONFIG = 0x01C2;       // 1 word
constexpr uint16_t KEY_DEEP_SLEEP = 0x0229;        // 1 word, 1 = enabled
constexpr uint16_t KEY_HANDSHAKE = 0x0290;         // 1 word, 1 = enabled
constexpr uint16_t KEY_SPP_ROLE = 0x0291;          // 1 word, ROLE_...
constexpr uint16_t KEY_DEVICE_NAME = 0x0293;       // 1 to 40 words, a character each
constexpr uint16_t KEY_PIN_CODE = 0x0294;          // 0 to 16 words, a character each
constexpr uint16_t KEY_UART_FORMAT = 0x0295;       // baud code, parity, stop bits
constexpr uint16_t KEY_PEER_BDADDR = 0x0297;       // LAP high, LAP low, UAP, NAP
constexpr uint16_t KEY_DEVICE_FLAGS = 0x0299;      // 1 word, FLAG_...
constexpr uint16_t KEY_FIRMWARE_VERSION = 0x02B2;  // up to 20 words, two characters each
// Keys that depend on the PIN: cleared in ascending order after each
// successful store of KEY_PIN_CODE.
constexpr uint16_t KEY_PIN_LINKED_1 = 0x02B3;
constexpr uint16_t KEY_PIN_LINKED_9 = 0x02BB;

constexpr uint16_t ROLE_MASTER = 4;
constexpr uint16_t ROLE_SLAVE = 5;

constexpr uint16_t FLAG_RECONNECT = 0x0001;
constexpr uint16_t FLAG_DISCOVERABLE = 0x0002;
constexpr uint16_t FLAG_RECONNECT_AUX = 0x0100;  // always moves with FLAG_RECONNECT
constexpr uint16_t FLAG_AT_RESPONSE_OFF = 0x4000;
// Discoverable, no reconnection, AT responses off, and bits 2 to 5 and 11
// that no control shows.
constexpr uint16_t FLAGS_FACTORY = 0x483E;

constexpr uint16_t UART_CONFIG_FLOW_OFF = 0x0880;
constexpr uint16_t UART_CONFIG_FLOW_ON = 0x08A8;
constexpr uint16_t UART_CONFIG_RTS_CTS = 0x0008;  // the one bit a read looks at

// Baud rate times 4096 / 1 000 000, rounded; indexed by the row of the
// baud-rate list (which offers rows 0 to 10 only).
constexpr size_t BAUD_CODE_ROWS = 15;
constexpr uint16_t BAUD_CODE_TABLE[BAUD_CODE_ROWS] = {5,   10,   20,   39,   79,   157,   236,  472,
                                                      944, 1887, 3775, 5662, 7550, 11325, 15099};

// The code of a list row, or 0 for a row outside the table (no selection).
uint16_t BaudCodeOfRow(int row);
// The row of a code by exact match, or -1 for a code in no row.
int BaudRowOfCode(uint16_t code);

// Buffer sizes in words.
constexpr uint16_t WORK_BUFFER_WORDS = 20;   // every key but the device name
constexpr uint16_t NAME_BUFFER_WORDS = 40;   // the device name
constexpr uint16_t READ_ARRAY_WORDS = 16;    // most single-key reads
constexpr uint16_t FIRMWARE_MAX_WORDS = 20;  // the firmware version
constexpr uint16_t PIN_CODE_MAX_CHARS = 16;
constexpr uint16_t PEER_BDADDR_WORDS = 4;

constexpr const char FACTORY_DEVICE_NAME[] = "Wireless 2.4G RS-232";
constexpr size_t FACTORY_PIN_DIGITS = 4;
constexpr uint16_t FACTORY_UART_FORMAT[3] = {39, 0, 0};  // 9600 baud, no parity, 1 stop bit

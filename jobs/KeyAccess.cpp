/*
 * Reads keys through a test-engine session and sorts each result into held, absent or failed. Also
 * reads the chip's address and firmware text. KeyLabel names a key for messages, adding its
 * purpose where one is known.
 */
#include "jobs/KeyAccess.h"

#include "connection/AdapterConnection.h"
#include "base/TextEscaping.h"
#include "config/KeyMap.h"
#include "keytext/KeyText.h"
#include "settings/SettingValues.h"
#include "device/TestEngine.h"
#include "link/Pdu.h"

namespace jobs {

namespace {

const char* KeyPurpose(uint16_t key) {
    switch (key) {
        case KEY_UART_CONFIG:
            return "flow-control";
        case KEY_DEEP_SLEEP:
            return "deep-sleep";
        case KEY_HANDSHAKE:
            return "handshake";
        case KEY_SPP_ROLE:
            return "role";
        case KEY_DEVICE_NAME:
            return "name";
        case KEY_PIN_CODE:
            return "pin";
        case KEY_UART_FORMAT:
            return "baud, parity, stop-bits";
        case KEY_PEER_BDADDR:
            return "peer";
        case KEY_DEVICE_FLAGS:
            return "flags";
        case KEY_FIRMWARE_VERSION:
            return "firmware";
        default:
            break;
    }
    // The pairing keys form an inclusive range, so they are checked after the switch.
    if (key >= KEY_PIN_LINKED_1 && key <= KEY_PIN_LINKED_9) return "pairing";
    return nullptr;
}

}  // namespace

std::string KeyLabel(uint16_t key) {
    const char* purpose = KeyPurpose(key);
    std::string label = keytext::FormatKeyName(key);
    // Keys without a known purpose get the bare formatted name.
    return purpose ? label + " (" + purpose + ")" : label;
}

KeyReads ReadKeys(testengine::Session& session, const std::vector<uint16_t>& keys,
                  connection::AdapterOutput& output, size_t done, size_t total, uint16_t stores) {
    KeyReads reads;
    for (uint16_t key : keys) {
        // The zeroed buffer holds the largest value a key can have.
        uint16_t words[testengine::kMaxValueWords] = {};
        uint16_t length = 0;
        int32_t status = session.ReadKey(key, stores, testengine::kMaxValueWords, words, &length);
        if (status == TE_STATUS_OK) {
            // Only the length words that the chip reported are kept.
            reads.held[key] = keytext::Words(words, words + length);
        } else if (status == TE_STATUS_CHIP_BASE + link::kStatusNoValue) {
            reads.absent.push_back(key);
        } else {
            reads.failed.emplace_back(key, connection::StatusText(status));
        }
        // Progress counts every key, whatever its outcome. Example: done 3 and total 10 report 4,
        // 5 and so on.
        output.Progress(connection::WorkStage::Reading, ++done, total);
    }
    return reads;
}

std::optional<PeerAddress> ReadAddress(testengine::Session& session, std::string& address) {
    PeerAddress read;
    // address is written only after a successful read.
    if (session.ReadBdAddr(&read.lap, &read.uap, &read.nap) != TE_STATUS_OK) {
        return std::nullopt;
    }
    address = settings::FormatBluetoothAddress(read);
    return read;
}

std::string ReadFirmware(testengine::Session& session) {
    uint16_t words[FIRMWARE_MAX_WORDS] = {};
    uint16_t length = 0;
    // Any failed read gives an empty string.
    if (session.ReadKey(KEY_FIRMWARE_VERSION, STORE_READ, FIRMWARE_MAX_WORDS, words, &length) !=
        TE_STATUS_OK) {
        return "";
    }
    // The packed words become text, which is then escaped for the terminal.
    return base::TerminalText(PackedWordsToText(words, length));
}

}  // namespace jobs

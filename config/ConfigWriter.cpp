/*
 * Stores keys for Write and Default through the session. Each failed store shows its row's message
 * on the form, and the caller goes on to the next key.
 */
#include "config/ConfigWriter.h"

#include "config/Encodings.h"
#include "config/Messages.h"
#include "device/TestEngine.h"
#include "framework/Wnd.h"

bool ConfigWriter::Write(uint16_t key, uint16_t length, const uint16_t* words,
                         const char* failureMessage) {
    // Any status other than TE_STATUS_OK counts as a failure.
    if (psWrite(session_, key, STORE_WRITE, length, words) == TE_STATUS_OK) return true;
    Report(failureMessage);
    return false;
}

void ConfigWriter::UpdateFlags(uint16_t (&data)[WORK_BUFFER_WORDS], uint16_t setBits,
                               uint16_t clearBits, const char* failureMessage) {
    uint16_t received[READ_ARRAY_WORDS] = {};
    uint16_t keySize = 1;
    // A flags key of no words has no flags word to change: writing it back
    // empty would silently drop the row's setting.
    if (psRead(session_, KEY_DEVICE_FLAGS, STORE_READ, READ_ARRAY_WORDS, received, &keySize) !=
            TE_STATUS_OK ||
        keySize == 0) {
        Report(failureMessage);
        return;
    }
    const uint16_t usr15_value = received[0];
    // For example, flags 0x0001 with setBits FLAG_DISCOVERABLE give 0x0003; a bit named in both
    // setBits and clearBits ends up cleared.
    data[0] = static_cast<uint16_t>((usr15_value | setBits) & ~clearBits);
    // Words after word 0 are written as the caller left them, up to the delivered count.
    Write(KEY_DEVICE_FLAGS, DeliveredWords(keySize, READ_ARRAY_WORDS), data, failureMessage);
}

void ConfigWriter::StorePinCode(const uint16_t (&data)[WORK_BUFFER_WORDS], uint16_t length) {
    if (!Write(KEY_PIN_CODE, length, data, MSG_SET_PIN_CODE_FAILED)) return;
    // This runs only after the PIN was stored, and the status of each clear is ignored.
    for (uint16_t key = KEY_PIN_LINKED_1; key <= KEY_PIN_LINKED_9; ++key) {
        psClear(session_, key, STORE_WRITE);
    }
}

void ConfigWriter::Report(const char* message) {
    form_.MessageBox(message);
}

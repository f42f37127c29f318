#pragma once

#include <stdint.h>

#include "config/KeyMap.h"

class CWnd;

// The key writes of Write and Default. A store that fails is reported with
// its row's message and the sequence goes on: no rollback, no retry.
class ConfigWriter {
public:
    ConfigWriter(CWnd& form, uint32_t session) : form_(form), session_(session) {}

    // Returns true when the key was stored.
    bool Write(uint16_t key, uint16_t length, const uint16_t* words, const char* failureMessage);

    // Read-modify-write of KEY_DEVICE_FLAGS: word 0 of data becomes the
    // adapter's flags word with setBits set and clearBits cleared, and the
    // write carries as many words of data as the read delivered. When the
    // read fails or delivers no word, nothing is written, so the bits no
    // row owns stay as the adapter holds them; the row's message is shown
    // instead.
    void UpdateFlags(uint16_t (&data)[WORK_BUFFER_WORDS], uint16_t setBits, uint16_t clearBits,
                     const char* failureMessage);

    // Stores the PIN code held in data and, once it is stored, clears the
    // keys that depend on it.
    void StorePinCode(const uint16_t (&data)[WORK_BUFFER_WORDS], uint16_t length);

    void Report(const char* message);

private:
    CWnd& form_;
    uint32_t session_;
};

// The eight TestEngine operations as Kestrune.exe imports them from
// TestEngine.dll. The same header is compiled into the DLL (with
// TESTENGINE_BUILD defined), into the native host build of the library and
// into the scripted stand-in that the dialog tests link instead.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && defined(TESTENGINE_BUILD)
#define TESTENGINE_API __declspec(dllexport)
#else
// Imported without __declspec(dllimport): calls go through the import
// thunk, so a static stand-in can satisfy the same declarations.
#define TESTENGINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Status of every operation. 1 is success; the caller treats any other value
// as failure. The library's other values:
enum {
    TE_STATUS_OK = 1,
    TE_STATUS_INVALID_HANDLE = -1,  // unknown or already closed handle
    TE_STATUS_BAD_ARGUMENT = -2,    // null pointer, bad store mask, too long
    TE_STATUS_TIMEOUT = -3,         // no answer within the time-out, or link down
    TE_STATUS_PORT_ERROR = -4,      // the serial port failed
    TE_STATUS_BAD_RESPONSE = -5,    // the chip's answer does not fit the request
    // The chip answered with a non-zero status word s: TE_STATUS_CHIP_BASE + s
    // (for example 0x103 for NO_VALUE, the key is in no store of the mask).
    TE_STATUS_CHIP_BASE = 0x100,
};

// Opens a session: transport 1 is the chip's serial link on the named port
// ("COM1".."COM30" on Windows, a device path elsewhere) at dataRate bit/s;
// timeoutMs bounds link establishment and every later operation.
// Returns a non-zero handle, or 0 when no session could be opened.
TESTENGINE_API uint32_t openTestEngine(int32_t transport, const char* portName, int32_t dataRate,
                                       int32_t timeoutMs, int32_t secondTimeout);
TESTENGINE_API int32_t closeTestEngine(uint32_t handle);

// Reads key from the first store of the mask that holds it. Writes at most
// arrayLength words into words and the number written into length.
TESTENGINE_API int32_t psRead(uint32_t handle, uint16_t key, uint16_t stores, uint16_t arrayLength,
                              uint16_t* words, uint16_t* length);
TESTENGINE_API int32_t psSize(uint32_t handle, uint16_t key, uint16_t stores, uint16_t* length);
TESTENGINE_API int32_t psWrite(uint32_t handle, uint16_t key, uint16_t stores, uint16_t length,
                               const uint16_t* words);
TESTENGINE_API int32_t psClear(uint32_t handle, uint16_t key, uint16_t stores);
TESTENGINE_API int32_t psReadBdAddr(uint32_t handle, uint32_t* lap, uint8_t* uap, uint16_t* nap);
// Cold-resets the chip and waits until the link is up again; the handle stays valid.
TESTENGINE_API int32_t bccmdSetColdReset(uint32_t handle, int32_t unused);

#ifdef __cplusplus
}
#endif

// Stands in for TestEngine.dll until the library is built: every operation
// fails and no session is ever opened.
#define TESTENGINE_BUILD
#include "device/TestEngine.h"

extern "C" {

uint32_t openTestEngine(int32_t, const char*, int32_t, int32_t, int32_t) {
    return 0;
}
int32_t closeTestEngine(uint32_t) {
    return TE_STATUS_INVALID_HANDLE;
}
int32_t psRead(uint32_t, uint16_t, uint16_t, uint16_t, uint16_t*, uint16_t*) {
    return TE_STATUS_INVALID_HANDLE;
}
int32_t psSize(uint32_t, uint16_t, uint16_t, uint16_t*) {
    return TE_STATUS_INVALID_HANDLE;
}
int32_t psWrite(uint32_t, uint16_t, uint16_t, uint16_t, const uint16_t*) {
    return TE_STATUS_INVALID_HANDLE;
}
int32_t psClear(uint32_t, uint16_t, uint16_t) {
    return TE_STATUS_INVALID_HANDLE;
}
int32_t psReadBdAddr(uint32_t, uint32_t*, uint8_t*, uint16_t*) {
    return TE_STATUS_INVALID_HANDLE;
}
int32_t bccmdSetColdReset(uint32_t, int32_t) {
    return TE_STATUS_INVALID_HANDLE;
}

}  // extern "C"

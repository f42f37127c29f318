#include "ledger/SocketWait.h"

#include <winsock2.h>

namespace ledger {

// libpq hands out its SOCKET as an int.
int WaitReadable(int socket, int timeoutMs) {
    if (timeoutMs <= 0) return 0;
    WSAPOLLFD wanted = {static_cast<SOCKET>(socket), POLLRDNORM, 0};
    const int ready = WSAPoll(&wanted, 1, timeoutMs);
    return ready == SOCKET_ERROR ? -1 : (ready > 0 ? 1 : 0);
}

}  // namespace ledger

// Waiting for a server's socket to have something to read: poll() on
// Linux, WSAPoll() on Windows.
#pragma once

namespace ledger {

// 1 once socket is readable (or closed), 0 when timeoutMs passed first, -1
// on a failure of the wait itself. An interrupted wait goes on.
int WaitReadable(int socket, int timeoutMs);

}  // namespace ledger

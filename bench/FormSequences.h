// The library calls that the form's Read, Write and Default make, in their
// order and with their buffers, replayed natively so their time on the line
// can be measured. Write's and Default's pause of 1000 ms is left out.
#pragma once

#include <cstdint>

namespace bench {

struct CallCount {
    int calls = 0;
    int failed = 0;  // calls that did not return 1
};

// ReadConfiguration against the open session.
CallCount ReadSequence(uint32_t session);
// WriteConfiguration of a form that shows the slave role, discoverable, the
// device name, a four-digit PIN, 9600 baud 8N1 and no flow control: the
// form as a Read of the delivery state leaves it.
CallCount WriteSequence(uint32_t session);
// RestoreDefaults: the factory set, then ReadConfiguration.
CallCount DefaultSequence(uint32_t session);

}  // namespace bench

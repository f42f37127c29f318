/*
 * Maps each row of the baud-rate list to the code stored in the first word of KEY_UART_FORMAT, and
 * maps a code back to its row.
 */
#include "config/KeyMap.h"

uint16_t BaudCodeOfRow(int row) {
    if (row < 0 || static_cast<size_t>(row) >= BAUD_CODE_ROWS) return 0;
    return BAUD_CODE_TABLE[row];
}

int BaudRowOfCode(uint16_t code) {
    for (size_t row = 0; row < BAUD_CODE_ROWS; ++row) {
        if (BAUD_CODE_TABLE[row] == code) return static_cast<int>(row);
    }
    return -1;
}

/*
 * Holds the expected contents of each combo box on the configuration form, keyed by control id,
 * for the tests to compare with the live controls.
 */
#pragma once

// The items of every list of the configuration form, in order.
#include <string>
#include <utility>
#include <vector>

#include "app/resource.h"

// Thirty ports, COM1 at index 0 through COM30 at index 29.
inline std::vector<std::string> ComPortItems() {
    std::vector<std::string> items;
    for (int n = 1; n <= 30; ++n) items.push_back("COM" + std::to_string(n));
    return items;
}

// In template order, which is also the order of the initialisation data.
inline const std::vector<std::pair<int, std::vector<std::string>>>& FormLists() {
    // Built once on the first call and shared by reference with every caller after it.
    static const std::vector<std::pair<int, std::vector<std::string>>> lists = {
        {IDC_COM_PORT, ComPortItems()},
        {IDC_HOST_BAUD,
         {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800"}},
        {IDC_DISCOVERABLE, {"Non Discoverable", "Discoverable"}},
        {IDC_BAUD_RATE,
         {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800",
          "921600"}},
        {IDC_HANDSHAKE, {"Disable", "Enable"}},
        {IDC_FLOW_CONTROL, {"None", "Enable"}},
        {IDC_STOP_BITS, {"1", "2"}},
        {IDC_PARITY, {"None", "Odd", "Even"}},
        {IDC_RECONNECT, {"Disable", "Enable"}},
        {IDC_DEEP_SLEEP, {"Disable", "Enable"}},
        {IDC_AT_RESPONSE, {"Disable", "Enable"}},
    };
    return lists;
}

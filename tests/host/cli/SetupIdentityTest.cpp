/*
 * Checks how a serial port's setup data becomes its identity. HubLocation turns a device's
 * location information into the hub-port selector. IdentityOf walks a chain of devices, from the
 * port's own device up to the root, for vendor:product, serial, location and bus. IsOwnPort
 * decides from bus and system name whether a port belongs to the PC rather than being a slot.
 */
#include "cli/ports/SetupIdentity.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// The hub number comes first, then the port, both read as decimal without leading zeros:
// "Port_#0002.Hub_#0003" gives "3-2". The prefixes match in any case. Any other shape, a trailing
// space or an over-long number gives an empty location.
TEST(SetupIdentity, HubLocationsBecomeTheSelectorsThatLocationTakes) {
    const struct {
        const char* information;
        const char* location;
    } cases[] = {
        {"Port_#0002.Hub_#0003", "3-2"},
        {"Port_#0012.Hub_#0001", "1-12"},
        {"port_#0004.hub_#0010", "10-4"},
        {"Port_#0000.Hub_#0000", "0-0"},
        // What composite interfaces, drivers and other buses put there.
        {"0000.0014.0000.002.003.000.000.000.000", ""},
        {"USB Serial Converter", ""},
        {"Port_#0002", ""},
        {"Port_#.Hub_#0003", ""},
        {"Port_#00x2.Hub_#0003", ""},
        {"Port_#0002.Hub_#0003 ", ""},
        {"Port_#0002.Hub_#12345678901", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HubLocation(c.information), c.location) << c.information;
}

// Each chain lists the port's device first and its parents after it. A USB hardware id gives
// vendor:product, serial and its hub location, even when a driver's device sits below it. For an
// interface id (MI_) neither it nor its parent gives a serial, and the parent's hub location is
// used, "1-2". Without a valid USB id, the bus is the enumerator before the first backslash. A
// shortened product id yields no identity.
TEST(SetupIdentity, TheUsbDeviceAboveAPortGivesItsIdentity) {
    const SetupDevice root{"HTREE\\ROOT\\0", ""};
    const SetupDevice hub{"USB\\VID_05E3&PID_0610\\5&1A2B3C4D&0&4", "Port_#0004.Hub_#0001"};
    const struct {
        const char* what;
        std::vector<SetupDevice> chain;
        SetupIdentity identity;
    } cases[] = {
        {"a CP210x: the port is the USB device",
         {{"USB\\VID_10C4&PID_EA60\\0001", "Port_#0002.Hub_#0003"}, hub, root},
         {"10c4:ea60", "0001", "3-2", "USB"}},
        {"an FTDI: the port hangs off FTDIBUS",
         {{"FTDIBUS\\VID_0403+PID_6001+A10KZP3BA\\0000", ""},
          {"USB\\VID_0403&PID_6001\\A10KZP3B", "Port_#0001.Hub_#0003"},
          hub,
          root},
         {"0403:6001", "A10KZP3B", "3-1", "USB"}},
        {"a composite device's interface, and no serial number",
         {{"USB\\VID_2341&PID_8036&MI_00\\6&3A0B1C2D&0&0000", "0000.0014.0000.002.000.000.000"},
          {"USB\\VID_2341&PID_8036\\5&2F1E0D3C&0&2", "Port_#0002.Hub_#0001"},
          root},
         {"2341:8036", "", "1-2", "USB"}},
        {"the PC's own port",
         {{"ACPI\\PNP0501\\0", ""}, {"ACPI\\PNP0A08\\0", ""}, root},
         {"", "", "", "ACPI"}},
        {"a Bluetooth port",
         {{"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}\\7&1&0", ""}, root},
         {"", "", "", "BTHENUM"}},
        {"a hardware id that is not one",
         {{"USB\\VID_10C4&PID_EA\\0001", "Port_#0002.Hub_#0003"}},
         {"", "", "", "USB"}},
        {"nothing known", {}, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        const SetupIdentity got = IdentityOf(c.chain);
        EXPECT_EQ(got.vendorProduct, c.identity.vendorProduct) << c.what;
        EXPECT_EQ(got.serial, c.identity.serial) << c.what;
        EXPECT_EQ(got.location, c.identity.location) << c.what;
        EXPECT_EQ(got.bus, c.identity.bus) << c.what;
    }
}

// USB ports are slots, and ACPI or BTHENUM ports are own. With no bus, a \Device\Serial name marks
// an own port, and any other or empty name a slot.
TEST(SetupIdentity, UsbPortsAndThoseNoPcSerialDriverNamesAreSlotsByDefault) {
    const struct {
        const char* bus;
        const char* systemName;
        bool own;
    } cases[] = {
        {"USB", "\\Device\\Serial0", false},      {"ACPI", "\\Device\\Serial0", true},
        {"BTHENUM", "\\Device\\BthModem0", true}, {"", "\\Device\\Serial1", true},
        {"", "\\Device\\Silabser0", false},       {"", "", false},
    };
    for (const auto& c : cases) {
        PortDetails port;
        port.bus = c.bus;
        port.systemName = c.systemName;
        EXPECT_EQ(IsOwnPort(port), c.own) << c.bus << " " << c.systemName;
    }
}

}  // namespace
}  // namespace cli

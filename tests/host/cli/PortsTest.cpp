// `ports` and -p serial:/location: on a sysfs-shaped fixture: two identical
// bridges without a serial number on different hub ports, a bridge with
// one, a CDC-ACM device and a legacy UART the kernel makes without a port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/console/Console.h"
#include "cli/ports/PortSelection.h"
#include "cli/ports/PortListing.h"

namespace {

namespace fs = std::filesystem;

// SysfsFixture builds a temporary tree with a sys half and a dev half laid out like sysfs: USB
// devices under a PCI controller, interfaces, driver links and tty class entries, plus /dev nodes
// with by-id and by-path names. The destructor removes the tree.
class SysfsFixture {
public:
    SysfsFixture() {
        std::string pattern = (fs::temp_directory_path() / "ports-test-XXXXXX").string();
        // mkdtemp rewrites the X's in place, so pattern names the directory it created.
        root_ = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
        fs::create_directories(Sys() / "class" / "tty");
        fs::create_directories(Dev() / "serial" / "by-id");
        fs::create_directories(Dev() / "serial" / "by-path");
        for (const char* driver : {"cp210x", "cdc_acm", "serial8250"}) {
            fs::create_directories(Sys() / "bus" / "drivers" / driver);
        }
        // A non-empty last argument nests a port directory named after the tty under the
        // interface. The empty one given for ttyACM0 puts the tty straight under the interface.
        AddUsb("ttyUSB0", "1-1.2", "10c4", "ea60", "", "cp210x", "ttyUSB0");
        AddUsb("ttyUSB1", "1-1.3", "10c4", "ea60", "", "cp210x", "ttyUSB0");
        AddUsb("ttyUSB2", "1-4", "0403", "6001", "A10KZP3B", "cp210x", "ttyUSB0");
        AddUsb("ttyACM0", "2-1", "2341", "0043", "85736323", "cdc_acm", "");
        // A UART of the chipset with no port behind it, and one whose
        // device node is missing.
        AddPlatformUart("ttyS0", "0");
        // Only ttyS0 gets a /dev node, because AddPlatformUart skips it for type 4. The Ports test
        // expects neither UART in the scan.
        AddPlatformUart("ttyS1", "4");
    }
    ~SysfsFixture() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Sys() const { return root_ / "sys"; }
    fs::path Dev() const { return root_ / "dev"; }

    // A USB serial device: the usb device directory with its attributes,
    // the interface, the port (with usb-serial, a port directory under
    // the interface) and the tty class entry; the /dev node and its names.
    void AddUsb(const std::string& tty, const std::string& location, const std::string& vendor,
                const std::string& product, const std::string& serial, const std::string& driver,
                const std::string& portDir) {
        // The location string becomes the USB device directory, and its interface is location:1.0,
        // the same text the by-path name is built from below.
        const fs::path usb = Sys() / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / location;
        const fs::path interface = usb / (location + ":1.0");
        const fs::path port = portDir.empty() ? interface : interface / tty;
        fs::create_directories(port / "tty" / tty);
        Write(usb / "idVendor", vendor + "\n");
        Write(usb / "idProduct", product + "\n");
        Write(usb / "manufacturer", vendor == "2341" ? "Arduino\n" : "Silicon Labs\n");
        Write(usb / "product", vendor == "2341" ? "Uno\n" : "CP2102 USB to UART Bridge\n");
        if (!serial.empty()) Write(usb / "serial", serial + "\n");
        // The links are made relative with fs::relative, so they resolve inside the temporary tree
        // wherever it lives. They are a driver link from the port to the bus driver, a device link
        // from the tty back to the port, and the class entry pointing at the tty.
        fs::create_directory_symlink(fs::relative(Sys() / "bus" / "drivers" / driver, port),
                                     port / "driver");
        fs::create_directory_symlink(fs::relative(port, port / "tty" / tty),
                                     port / "tty" / tty / "device");
        fs::create_directory_symlink(fs::relative(port / "tty" / tty, Sys() / "class" / "tty"),
                                     Sys() / "class" / "tty" / tty);
        // An empty regular file is the device node.
        Write(Dev() / tty, "");
        const std::string name =
            "usb-" + vendor + "_" + product + (serial.empty() ? "" : "_" + serial) + "-if00";
        // Bridges without a serial number share one by-id name: the last
        // one plugged in has it.
        const fs::path byId = Dev() / "serial" / "by-id" / name;
        std::error_code ignored;
        // Removing any existing link first lets a later bridge with the same name take it over,
        // which is how ttyUSB1 ends up with the name ttyUSB0 had.
        fs::remove(byId, ignored);
        // ../.. from dev/serial/by-id leads back to dev, so the link resolves to the tty's node.
        fs::create_symlink(fs::path("../..") / tty, byId);
        fs::create_symlink(
            fs::path("../..") / tty,
            Dev() / "serial" / "by-path" / ("pci-0000:00:14.0-usb-0:" + location + ":1.0"));
    }

    // Remove deletes only the class entry and the /dev node and leaves the devices tree behind.
    void Remove(const std::string& tty) {
        fs::remove(Sys() / "class" / "tty" / tty);
        fs::remove(Dev() / tty);
    }

private:
    void AddPlatformUart(const std::string& tty, const std::string& type) {
        const fs::path port = Sys() / "devices" / "platform" / "serial8250" / "tty" / tty;
        fs::create_directories(port);
        Write(port / "type", type + "\n");
        fs::create_directory_symlink(
            fs::relative(Sys() / "devices" / "platform" / "serial8250", port), port / "device");
        fs::create_directory_symlink(fs::relative(port, Sys() / "class" / "tty"),
                                     Sys() / "class" / "tty" / tty);
        if (type != "4") Write(Dev() / tty, "");
    }
    static void Write(const fs::path& path, const std::string& text) {
        // The temporary stream is flushed and closed at the end of this statement.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path root_;
};

// Scan points ScanSysfsPorts at the fixture's two roots.
std::vector<cli::PortDetails> Scan(const SysfsFixture& fixture) {
    return cli::ScanSysfsPorts(fixture.Sys().string(), fixture.Dev().string());
}

// Printed keeps the streams and options alive for as long as the Console that refers to them.
struct Printed {
    std::ostringstream out, err;
    cli::OutputOptions options;
};

std::string PrintPorts(const std::vector<cli::PortDetails>& ports, bool json) {
    Printed printed;
    cli::Console console(printed.options, printed.out, printed.err, false);
    cli::PrintPorts(console, json, ports);
    return printed.out.str();
}

TEST(Ports, TellIdenticalBridgesApartByLocation) {
    SysfsFixture fixture;
    const std::vector<cli::PortDetails> ports = Scan(fixture);
    const std::string dev = fixture.Dev().string();
    // Here the four ports come back as ttyACM0, then ttyUSB0, ttyUSB1 and ttyUSB2.
    ASSERT_EQ(ports.size(), 4u);  // no ttyS0 (no port), no ttyS1 (no device)
    EXPECT_EQ(ports[0].device, dev + "/ttyACM0");
    EXPECT_EQ(ports[0].driver, "cdc_acm");
    EXPECT_EQ(ports[0].serial, "85736323");
    EXPECT_EQ(ports[0].product, "Uno");

    const cli::PortDetails& first = ports[1];
    EXPECT_EQ(first.device, dev + "/ttyUSB0");
    EXPECT_EQ(first.vendorProduct, "10c4:ea60");
    EXPECT_EQ(first.serial, "");
    EXPECT_EQ(first.manufacturer, "Silicon Labs");
    EXPECT_EQ(first.location, "1-1.2");
    EXPECT_EQ(first.driver, "cp210x");
    EXPECT_EQ(first.byPath, dev + "/serial/by-path/pci-0000:00:14.0-usb-0:1-1.2:1.0");
    // ttyUSB0 lost the shared by-id name to ttyUSB1, so its byId is empty and only its location
    // tells it apart.
    EXPECT_EQ(first.byId, "") << "the shared by-id name went to the bridge plugged in last";
    EXPECT_EQ(ports[2].location, "1-1.3");
    EXPECT_EQ(ports[2].byId, dev + "/serial/by-id/usb-10c4_ea60-if00");
    EXPECT_EQ(ports[3].serial, "A10KZP3B");

    // The text listing puts a device line with location, plus serial when there is one, followed
    // by indented detail lines.
    const std::string text = PrintPorts(ports, false);
    EXPECT_NE(text.find(dev + "/ttyUSB0  location:1-1.2\n"), std::string::npos) << text;
    EXPECT_NE(text.find(dev + "/ttyUSB2  location:1-4  serial:A10KZP3B\n"), std::string::npos);
    EXPECT_NE(text.find("  vendor-product: 10c4:ea60\n"), std::string::npos);
    EXPECT_NE(text.find("  driver: cdc_acm\n"), std::string::npos);

    // In JSON every field is present for each port, and a missing serial is null instead of an
    // empty string.
    const nlohmann::json json = nlohmann::json::parse(PrintPorts(ports, true));
    EXPECT_EQ(json["schema"], 1);
    ASSERT_EQ(json["ports"].size(), 4u);
    const nlohmann::json& entry = json["ports"][1];
    for (const char* field : {"device", "by-id", "by-path", "vendor-product", "serial",
                              "manufacturer", "product", "location", "driver"}) {
        EXPECT_TRUE(entry.contains(field)) << field;
    }
    EXPECT_EQ(entry["location"], "1-1.2");
    EXPECT_TRUE(entry["serial"].is_null());
}

TEST(Ports, SerialAndLocationPickOnePortOrNameTheCandidates) {
    SysfsFixture fixture;
    const std::vector<cli::PortDetails> ports = Scan(fixture);
    const std::string dev = fixture.Dev().string();
    // A serial: or location: name must match exactly one scanned port. A plain name is accepted as
    // the device even when nothing scanned has it. A refusal names the -p argument and lists each
    // candidate on its own line, indented two spaces, with location added where the port has no
    // serial.
    const struct {
        const char* name;
        const char* device;  // nullptr: refused
        std::vector<std::string> candidates;
    } cases[] = {
        {"serial:A10KZP3B", "/ttyUSB2", {}},
        {"location:1-1.3", "/ttyUSB1", {}},
        {"location:2-1", "/ttyACM0", {}},
        {"/dev/ttyUSB9", nullptr, {}},  // a plain name is the device itself
        {"serial:NOPE", nullptr, {"/ttyACM0", "/ttyUSB0  location:1-1.2", "/ttyUSB2"}},
        {"location:9-9", nullptr, {"/ttyUSB1  location:1-1.3"}},
        {"serial:", nullptr, {"/ttyUSB0"}},
    };
    for (const auto& c : cases) {
        std::string device, error;
        const bool picked = cli::SelectPortAmong(c.name, ports, device, error);
        // The plain-name case has a null device, yet it is expected to succeed and hand back the
        // name unchanged, so it is checked apart from the refusals.
        if (std::string(c.name) == "/dev/ttyUSB9") {
            EXPECT_TRUE(picked);
            EXPECT_EQ(device, c.name);
            continue;
        }
        if (c.device) {
            EXPECT_TRUE(picked) << c.name << ": " << error;
            EXPECT_EQ(device, dev + c.device) << c.name;
        } else {
            EXPECT_FALSE(picked) << c.name;
            EXPECT_NE(error.find(std::string("-p ") + c.name), std::string::npos) << error;
            for (const std::string& candidate : c.candidates) {
                EXPECT_NE(error.find("\n  " + dev + candidate), std::string::npos)
                    << c.name << ": " << error;
            }
        }
    }

    // Two bridges without a serial number, once both report one alike.
    std::vector<cli::PortDetails> twins = ports;
    // Giving ttyUSB0 and ttyUSB1 the same serial makes serial:0001 ambiguous. The error lists just
    // those two, each with location and serial.
    twins[1].serial = twins[2].serial = "0001";
    std::string device, error;
    EXPECT_FALSE(cli::SelectPortAmong("serial:0001", twins, device, error));
    EXPECT_NE(error.find("several ports match"), std::string::npos) << error;
    EXPECT_NE(error.find(dev + "/ttyUSB0  location:1-1.2  serial:0001"), std::string::npos);
    EXPECT_NE(error.find(dev + "/ttyUSB1  location:1-1.3  serial:0001"), std::string::npos);
    EXPECT_EQ(error.find("ttyUSB2"), std::string::npos) << "only the candidates: " << error;
}

// A station's slot is whatever name its watch found: the USB identity of
// the device behind it goes into the ledger.
TEST(Ports, FindPortFollowsAnyNameToItsDevice) {
    SysfsFixture fixture;
    const std::vector<cli::PortDetails> ports = Scan(fixture);
    const fs::path dev = fixture.Dev();
    fs::create_directories(dev / "hub");
    // ../ttyUSB1 from dev/hub resolves to dev/ttyUSB1, so this short name should lead to the
    // bridge at 1-1.3.
    fs::create_symlink("../ttyUSB1", dev / "hub" / "A2");  // a udev rule's short name
    const struct {
        fs::path name;
        const char* location;  // nullptr: not known
    } cases[] = {
        {dev / "ttyUSB2", "1-4"},
        {dev / "serial" / "by-path" / "pci-0000:00:14.0-usb-0:1-1.3:1.0", "1-1.3"},
        {dev / "hub" / "A2", "1-1.3"},
        {dev / "hub" / "missing", nullptr},
        {dev / "serial", nullptr},  // exists, but no port
    };
    for (const auto& c : cases) {
        // A by-path link and a short name both resolve to the scanned port behind them. A missing
        // path, and a directory that is no port, give null.
        const cli::PortDetails* port = cli::FindPort(c.name.string(), ports);
        if (!c.location) {
            EXPECT_EQ(port, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(port, nullptr) << c.name;
        EXPECT_EQ(port->location, c.location) << c.name;
    }
}

TEST(Ports, ControlCharactersInADevicesStringsNeverReachTheTerminal) {
    SysfsFixture fixture;
    const fs::path usb = fixture.Sys() / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / "1-4";
    // The product and serial are rewritten with control bytes: escape, BEL, DEL and CR. The scan
    // turns each of them into ? and keeps the rest of the text.
    std::ofstream(usb / "product") << "Bridge\x1b]0;owned\x07\x7f\n";
    std::ofstream(usb / "serial") << "A10K\rZP3B\n";
    const std::vector<cli::PortDetails> ports = Scan(fixture);
    const auto bridge = std::find_if(ports.begin(), ports.end(), [](const cli::PortDetails& port) {
        return port.location == "1-4";
    });
    ASSERT_NE(bridge, ports.end());
    EXPECT_EQ(bridge->product, "Bridge?]0;owned??");
    EXPECT_EQ(bridge->serial, "A10K?ZP3B");
}

TEST(Ports, WatchSeesADeviceAddedAndRemoved) {
    SysfsFixture fixture;
    const std::string dev = fixture.Dev().string();
    Printed printed;
    printed.options.json = true;
    cli::Console console(printed.options, printed.out, printed.err, false);
    // The callback adds a third bridge on its first call, removes ttyUSB0 on its second, and
    // returns false from its third call on. The expected output is four present lines, then one
    // added and one removed, each a JSON object on its own line.
    int turn = 0;
    cli::WatchPorts(
        console, true, [&] { return Scan(fixture); },
        [&] {
            ++turn;
            if (turn == 1)
                fixture.AddUsb("ttyUSB3", "1-1.4", "10c4", "ea60", "", "cp210x", "ttyUSB0");
            if (turn == 2) fixture.Remove("ttyUSB0");
            return turn < 3;  // the third scan finds nothing new
        });
    std::vector<nlohmann::json> lines;
    std::istringstream in(printed.out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 6u) << printed.out.str();
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i]["event"], "present");
    EXPECT_EQ(lines[4]["event"], "added");
    EXPECT_EQ(lines[4]["device"], dev + "/ttyUSB3");
    EXPECT_EQ(lines[4]["location"], "1-1.4");
    EXPECT_EQ(lines[4]["schema"], 1);
    EXPECT_EQ(lines[5]["event"], "removed");
    EXPECT_EQ(lines[5]["device"], dev + "/ttyUSB0");
}

}  // namespace

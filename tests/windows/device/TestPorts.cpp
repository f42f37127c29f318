/*
 * Turns KESTRUNE_TEST_PORTS into a Windows path on Wine's Z: drive (for example /tmp/p becomes
 * Z:\tmp\p) and reads the port name that the fixture wrote to missing-port.
 */
#include "tests/windows/device/TestPorts.h"

#include <cstdlib>
#include <fstream>

namespace test_ports {

std::string Folder() {
    const char* unixPath = std::getenv("KESTRUNE_TEST_PORTS");
    if (!unixPath || !*unixPath) return "";
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string Missing() {
    std::ifstream in(Folder() + "\\missing-port");
    std::string name;
    in >> name;
    return name;
}

}  // namespace test_ports

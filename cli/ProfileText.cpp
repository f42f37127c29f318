#include "cli/ProfileText.h"

#include <fstream>
#include <sstream>

namespace cli {

bool ProfileText(const std::vector<std::string>& files, std::string& text, std::string& error) {
    for (const std::string& path : files) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        if (!file || file.bad()) {
            error = "cannot read " + path;
            return false;
        }
        text += contents.str();
    }
    return true;
}

}  // namespace cli

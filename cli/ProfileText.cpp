/*
 * Reads the --from files in order into one text and hashes it with SHA-256; ProfileDigest gives an
 * empty digest when there are no files or any read fails.
 */
#include "cli/ProfileText.h"

#include <fstream>
#include <sstream>

#include "base/Sha256.h"

namespace cli {

bool ProfileText(const std::vector<std::string>& files, std::string& text, std::string& error) {
    for (const std::string& path : files) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        // A file that cannot be opened leaves the stream failed. Earlier files stay appended to
        // text when a later one fails.
        if (!file || file.bad()) {
            error = "cannot read " + path;
            return false;
        }
        text += contents.str();
    }
    return true;
}

std::string ProfileDigest(const std::vector<std::string>& files) {
    std::string text;
    std::string ignored;
    if (files.empty() || !ProfileText(files, text, ignored)) return "";
    return base::Sha256Hex(text);
}

}  // namespace cli

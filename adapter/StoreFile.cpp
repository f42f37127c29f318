/*
 * Reads, writes and converts key stores in their text form. Parse hands the text to the shared
 * key-text parser and builds a key map from its entries. Format writes the header as comment
 * lines, then one line per key in the map's order. Load reads a whole file, retrying interrupted
 * reads, then parses it. Save replaces a file through a temporary copy, syncing both the file and
 * its directory. The caller's map changes only when the whole text parses.
 */
#include "adapter/StoreFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "keytext/KeyText.h"

namespace adapter {

// The build stops if the parser's per-value word limit and the stores' kMaxValueWords differ.
static_assert(keytext::KEY_TEXT_MAX_WORDS == kMaxValueWords, "the text form and the stores agree");

namespace {

std::string ErrnoText(const std::string& what, const std::string& path) {
    // Reads errno at this moment, so callers must call it before anything else can change errno;
    // gives e.g. "cannot open a/b.psr: No such file or directory".
    return what + " " + path + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked, so this loops until all are written, retrying EINTR; on
// any other error errno is left for ErrnoText.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// "a/b/c.psr" gives "a/b", "/c.psr" gives "/", and a bare "c.psr" gives "." so the directory can
// always be opened for the sync.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool StoreFile::Parse(const std::string& text, const std::string& fileName, KeyMap& contents,
                      std::string& error) {
    std::vector<keytext::KeyTextEntry> entries;
    // On failure the parser has already filled error and contents is untouched.
    if (!keytext::ParseKeyText(text, fileName, entries, error)) return false;
    KeyMap parsed;
    // A repeated key keeps its last value, since each assignment overwrites the one before.
    for (keytext::KeyTextEntry& entry : entries) parsed[entry.key] = std::move(entry.words);
    // Built in a local map first so contents changes only once every line has parsed.
    contents = std::move(parsed);
    return true;
}

// getline splits the header on newlines, so "a\nb" becomes "// a\n// b\n"; an empty header adds no
// lines.
std::string StoreFile::Format(const KeyMap& contents, const std::string& header) {
    std::string text;
    std::istringstream headerLines(header);
    std::string line;
    while (std::getline(headerLines, line)) text += "// " + line + "\n";
    for (const auto& [key, value] : contents) text += keytext::FormatKeyLine(key, value) + "\n";
    return text;
}

StoreFile::LoadResult StoreFile::Load(const std::string& path, KeyMap& contents,
                                      std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is not an error: error stays unset.
        if (errno == ENOENT) return LoadResult::Missing;
        error = ErrnoText("cannot open", path);
        return LoadResult::Malformed;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ErrnoText("cannot read", path);
            ::close(fd);
            return LoadResult::Malformed;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // Parse errors carry the path as the file name.
    return Parse(text, path, contents, error) ? LoadResult::Loaded : LoadResult::Malformed;
}

bool StoreFile::Save(const std::string& path, const std::string& text, std::string& error) {
    // One fixed temporary name: a save killed half-way leaves at most this
    // file behind, and the next save starts it afresh.
    const std::string temporary = path + ".tmp";
    // O_TRUNC discards whatever an earlier interrupted save left in the temporary.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = ErrnoText("cannot create", temporary);
        return false;
    }
    // The data is flushed before the rename, so the final name never points at unflushed contents;
    // on failure the temporary is removed and the old file stays.
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        error = ErrnoText("cannot write", temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        error = ErrnoText("cannot write", temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    // The temporary shares the target's directory, so the rename replaces the old file in one
    // step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = ErrnoText("cannot replace", path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must survive a power cut too.
    const std::string directory = DirectoryOf(path);
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here the new file is already in place; a failure only means the rename may not be
    // durable yet.
    if (dirFd < 0) {
        error = ErrnoText("cannot open", directory);
        return false;
    }
    const bool synced = ::fsync(dirFd) == 0;
    if (!synced) error = ErrnoText("cannot flush", directory);
    ::close(dirFd);
    return synced;
}

}  // namespace adapter

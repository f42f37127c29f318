/*
 * Writes a label on POSIX systems. base::MakePrivateFolders makes the folder, mkostemp gives a
 * temporary file beside the target, and the text is written and synced, closed, renamed over the
 * target, and the directory synced. Any failure puts strerror's reason in error, removes the
 * temporary file and returns an empty path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/PrivateFolders_posix.h"
#include "base/SyncDirectory_posix.h"
#include "labels/LabelFile.h"
#include "labels/LabelOutput.h"

namespace labels {
namespace {

// Reads errno when called, so it has to come straight after the failing call, before anything else
// can change errno.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool MakeDirectories(const std::string& dir, std::string& error) {
    std::string failed;
    if (base::MakePrivateFolders(dir, failed)) return true;
    error = Reason("cannot create the directory", failed);
    return false;
}

}  // namespace

std::optional<std::string> DefaultLabelDirectory(const base::Environment& environment) {
    std::optional<std::string> state = base::StateDirectory(environment, false);
    if (!state) return std::nullopt;
    return *state + "/labels";
}

std::string WriteLabelFile(const std::string& dir, const std::string& fileName,
                           const std::string& text, std::string& error) {
    if (!MakeDirectories(dir, error)) return {};
    const std::string path = dir + "/" + fileName;
    // A name of its own, so two slots never write into one temporary file.
    std::string temporary = path + ".tmp-XXXXXX";
    // mkostemp replaces the six X's in place, so temporary then holds the real name; O_CLOEXEC
    // keeps the descriptor from being inherited by any program this process starts.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    // mkostemp creates the file owner-only; 0644 lets other users read the finished label.
    if (fd >= 0) ::fchmod(fd, 0644);
    if (fd < 0) {
        error = Reason("cannot create the label", temporary);
        return {};
    }
    bool written = base::WriteAllSynced(fd, text);
    if (!written) error = Reason("cannot write the label", temporary);
    // Close runs even after a failed write, but its failure only replaces the reason when the
    // write had succeeded, so the first reason is kept.
    if (::close(fd) != 0 && written) {
        error = Reason("cannot write the label", temporary);
        written = false;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason("cannot write the label", path);
        written = false;
    }
    // The ledger's row may name it: the label stays through a power cut.
    if (written && !base::SyncDirectory(dir)) {
        error = Reason("cannot write the label", path);
        return {};
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return {};
    }
    return path;
}

}  // namespace labels

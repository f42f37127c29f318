// Files that hold a PIN: readable by their owner only from the moment they
// exist.
#pragma once

#include <string>

namespace jobs {

// Creates dir (and its parents, owner-only where new) and in it a new file
// named fileName (or fileName with -2, -3 ... before its extension when
// that exists: an older backup is never overwritten). Returns the path, or
// an empty string with the reason in error.
std::string CreatePrivateFileIn(const std::string& dir, const std::string& fileName,
                                const std::string& contents, std::string& error);

// Replaces the file at path as a whole (a temporary file beside it, then a
// rename), owner-only. False with the reason in error.
bool ReplacePrivateFile(const std::string& path, const std::string& contents, std::string& error);

}  // namespace jobs

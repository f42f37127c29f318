// The system's part of writing a label: the folder made where missing, the
// file written whole under a name of its own and then renamed into place,
// so a reader sees the old label or the new one, never part of one.
#pragma once

#include <string>

namespace labels {

// dir/fileName; empty with the reason in error.
std::string WriteLabelFile(const std::string& dir, const std::string& fileName,
                           const std::string& text, std::string& error);

}  // namespace labels

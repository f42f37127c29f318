#pragma once

#include <string>

#include "adapter/PsStores.h"

namespace adapter {

// A store in the chip's text form, one key a line:
//   // comment
//   &0299 = 483e
//   &0294 =            (a value of no words)
// Keys and words are 1 to 4 hexadecimal digits, either case.
class StoreFile {
public:
    enum class LoadResult { Loaded, Missing, Malformed };

    // Errors read "<fileName>:<line>: <what is wrong>".
    static bool Parse(const std::string& text, const std::string& fileName, KeyMap& contents,
                      std::string& error);
    // Keys in ascending order, four-digit lower-case hexadecimal, after the
    // header lines given (each written as a comment).
    static std::string Format(const KeyMap& contents, const std::string& header);

    // Missing means the file does not exist; any other failure to read it is
    // Malformed with the reason in error.
    static LoadResult Load(const std::string& path, KeyMap& contents, std::string& error);
    // Replaces the file atomically: a temporary file in the same directory,
    // flushed to disk, renamed over the old one, the directory flushed.
    // Killing the process at any point leaves the old file or the new one.
    static bool Save(const std::string& path, const std::string& text, std::string& error);
};

}  // namespace adapter

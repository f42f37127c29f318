// JSON as text for output and files. Device texts, port paths and file
// names may hold bytes that are not UTF-8: they come out as U+FFFD instead
// of ending the program.
#pragma once

#include <string>

namespace base {

// "schema" of every JSON object the programs print or serve; raised only
// when a field changes meaning or goes.
constexpr int kJsonSchema = 1;

template <typename Json>
std::string JsonText(const Json& json, int indent = -1) {
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace base

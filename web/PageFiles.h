// The page's files, built into the program: nothing is read from disk at
// run time and nothing comes from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The file's bytes by its name ("index.html", "page.js", "page.css", "favicon.ico").
std::optional<std::string_view> PageFile(const std::string& name);

}  // namespace web

// Text for one line of a terminal: what a device, a file name or a user
// gave holds no control character that the terminal would act on, and a
// line never reaches the terminal's edge, where it would wrap and leave a
// board drawn in place with rows it does not know of. A code point counts
// as one column.
#pragma once

#include <stddef.h>

#include <string>

namespace cli {

// Control characters (C0, DEL, C1) and bytes that are no UTF-8 as '?'.
std::string Printable(const std::string& text);
// The columns printable text takes.
size_t Columns(const std::string& text);
// Printable text cut to at most width columns, "…" at its end when cut.
std::string CutToWidth(const std::string& text, size_t width);
// A printable path cut to at most width columns from its front: "…" and
// as much of its end as fits, so its file name stays.
std::string PathTail(const std::string& path, size_t width);

}  // namespace cli

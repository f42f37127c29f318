// A command the line was given as one text (--label-command, --on-result)
// into the words RunProcess takes: no shell ever reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace programs {

// How a command's text is split. Windows paths are full of backslashes, so
// there a backslash is itself but for \" inside "..." (a quote).
enum class CommandSyntax { Posix, Windows };
#ifdef _WIN32
constexpr CommandSyntax kSystemCommandSyntax = CommandSyntax::Windows;
#else
constexpr CommandSyntax kSystemCommandSyntax = CommandSyntax::Posix;
#endif

// Blanks split; '...' and "..." group, and a backslash takes the next
// character as it is (Posix). Nothing else is special: no variables, no
// globs, no ';'. Nothing, with the reason (the caller names its option),
// for an empty command or an open quote.
std::optional<std::vector<std::string>> SplitCommand(const std::string& text, std::string& error,
                                                     CommandSyntax syntax = kSystemCommandSyntax);

}  // namespace programs

#pragma once
// Path helpers. Both '/' and '\' separate directories, because .ter files written on other
// platforms name their paths with backslashes.

#include <string>
#include <string_view>

#include "base/result.h"

namespace dunecast {

bool IsSeparator(char c);
// Everything up to and including the last separator; empty when there is none.
std::string DirectoryPrefix(std::string_view path);
// Replaces the extension of the file name with |suffix|, or appends |suffix| when there is
// no extension (companion images: "rock.tga" -> "rocka.tga").
std::string ReplaceFileExtension(std::string_view path, std::string_view suffix);
// Backslashes become '/', so that a path written on another platform opens here.
std::string NativePath(std::string_view path);
bool IsAbsolutePath(std::string_view path);
// A path named inside a .ter file, opened relative to the .ter file's directory.
std::string ResolveAgainst(std::string_view base_directory, std::string_view path);

}  // namespace dunecast

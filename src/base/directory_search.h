#pragma once
// Files matched by a wildcard pattern such as "samples\*.tga". The directory part (up to the
// last '/' or '\') is taken as written; the file-name part may hold '*' (any run of
// characters, also none) and '?' (one character) and matches without regard to ASCII case,
// as patterns written for case-insensitive file systems expect. Matches come in a fixed
// order, so that every run counts the same files in the same order.

#include <string>
#include <string_view>
#include <vector>

namespace dunecast {

// Everything up to and including the last separator of either kind; empty when none.
std::string PatternDirectoryPart(std::string_view pattern);

// True when |name| matches the wildcard |pattern| (ASCII letters folded).
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Orders names with ASCII letters folded to lower case, ties by their exact bytes.
bool FileNameLess(std::string_view a, std::string_view b);

// The names (not paths) of the files in the pattern's directory that match its file-name
// part, in FileNameLess order. A relative directory part is resolved against
// |base_directory|. Directories are never matched; a missing directory matches nothing.
std::vector<std::string> FindMatchingFiles(std::string_view pattern,
                                           std::string_view base_directory);

}  // namespace dunecast

/*
 * Lists the names of the regular files in a pattern's directory that match its wildcard file-name
 * part. FindMatchingFiles splits the pattern with PatternDirectoryPart and resolves the directory
 * against the base directory. It keeps the entries that WildcardMatch accepts and sorts them with
 * FileNameLess. A directory that cannot be opened yields no names, and a failure partway through
 * keeps the names found so far.
 */
#include "base/directory_search.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/paths.h"

namespace dunecast {

namespace {

// Folding works on the unsigned byte, so bytes above 127 stay unchanged and sort after ASCII.
unsigned char FoldAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

std::string PatternDirectoryPart(std::string_view pattern) {
  return DirectoryPrefix(pattern);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy matching with backtracking to the last '*': linear in practice, never exponential.
  size_t p = 0, n = 0;
  // star holds the pattern index of the last '*' seen. star_name is where in the name that star's
  // run currently ends.
  size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch, the last '*' swallows one more name character and matching resumes just
      // after it. For "*.tga" against "a.b.tga", the star grows until ".tga" lines up.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool FileNameLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char fa = FoldAscii(a[i]), fb = FoldAscii(b[i]);
    if (fa != fb) return fa < fb;
  }
  // When the folded prefixes are equal, the shorter name comes first. Names that fold to the same
  // text fall back to their exact bytes, so "A.tga" sorts before "a.tga" because 65 < 97.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // exact bytes, compared unsigned
}

std::vector<std::string> FindMatchingFiles(std::string_view pattern,
                                           std::string_view base_directory) {
  const std::string directory_part = PatternDirectoryPart(pattern);
  const std::string_view name_pattern = pattern.substr(directory_part.size());
  const std::string resolved = ResolveAgainst(base_directory, directory_part);
  // An empty resolved directory means the current directory.
  const std::filesystem::path directory(resolved.empty() ? std::string_view(".")
                                                         : std::string_view(resolved));

  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(directory, error);
  if (error) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // A failed step ends the listing, but the names gathered so far are still sorted and returned.
    if (error) break;
    std::error_code type_error;
    // Regular files only (symbolic links followed): directories and devices never match.
    if (!it->is_regular_file(type_error)) continue;
    std::string name = it->path().filename().string();
    if (WildcardMatch(name_pattern, name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return FileNameLess(a, b); });
  return names;
}

}  // namespace dunecast

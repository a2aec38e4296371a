/*
 * Splits and rewrites path strings in which either '/' or '\' separates directories.
 * ResolveAgainst joins by plain concatenation, so the base must already end with a separator, as
 * DirectoryPrefix's result does. Every backslash is then turned into '/'.
 */
#include "base/paths.h"

#include <cctype>

#include "base/file_io.h"

namespace dunecast {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

namespace {

size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string DirectoryPrefix(std::string_view path) {
  const size_t separator = LastSeparator(path);
  if (separator == std::string_view::npos) return {};
  return std::string(path.substr(0, separator + 1));
}

std::string ReplaceFileExtension(std::string_view path, std::string_view suffix) {
  const size_t separator = LastSeparator(path);
  const size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
  // A dot counts only inside the file name. In "maps.v2\rock" the dot belongs to the directory, so
  // a suffix "a.tga" is appended, giving "maps.v2\rocka.tga".
  const size_t dot = path.rfind('.');
  std::string result(path);
  if (dot != std::string_view::npos && dot >= name_start) result.resize(dot);
  result.append(suffix);
  return result;
}

std::string NativePath(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

bool IsAbsolutePath(std::string_view path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  // A drive letter ("D:\maps") cannot be opened here; it is kept as written, not joined.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string ResolveAgainst(std::string_view base_directory, std::string_view path) {
  // An empty base leaves a relative path relative to the working directory.
  if (IsAbsolutePath(path) || base_directory.empty()) return NativePath(path);
  return NativePath(base_directory) + NativePath(path);
}

}  // namespace dunecast

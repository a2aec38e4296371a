/*
 * Reads and writes INI-style profiles. Parse drops a UTF-8 byte order mark, splits the text into
 * lines and skips blank lines and lines starting with ';' or '#'. It files key=value lines under
 * the latest section, with section and key names folded to lower case and the first occurrence of
 * a key winning. Lookups fold the names they are given the same way, so case never matters.
 * WriteProfileString rebuilds the whole file line by line and hands it to OutputFile.
 */
#include "base/profile.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/file_io.h"
#include "base/numbers.h"

namespace dunecast {

namespace {

std::string Folded(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view StripByteOrderMark(std::string_view text) {
  // The mark is dropped so that a first line such as "[section]" is still seen as a section.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Splits into lines without their CR/LF ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without '\n' is still returned, and a text ending in '\n' gives no empty line
    // after it.
    start = end + 1;
  }
  return lines;
}

bool IsComment(std::string_view trimmed) {
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// The section name of a "[name]" line, or nothing.
bool SectionName(std::string_view trimmed, std::string_view* name) {
  if (trimmed.empty() || trimmed.front() != '[') return false;
  trimmed.remove_prefix(1);
  // A missing ']' is tolerated: "[name" still names section "name", and anything after ']' is
  // ignored.
  const size_t close = trimmed.find(']');
  *name = Trim(close == std::string_view::npos ? trimmed : trimmed.substr(0, close));
  return true;
}

bool KeyAndValue(std::string_view trimmed, std::string_view* key, std::string_view* value) {
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return false;
  *key = Trim(trimmed.substr(0, equals));
  *value = Trim(trimmed.substr(equals + 1));
  // A line "=value" has an empty key and is skipped, just like a line without '='.
  return !key->empty();
}

std::string_view Unquoted(std::string_view value) {
  // Only a value quoted at both ends loses its quotes; a value with only an opening quote stays as
  // written.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

Profile Profile::Load(const std::string& path) {
  const auto text = ReadFileText(path);
  // A missing or unreadable file gives an empty profile, so every lookup then returns its default.
  if (!text) return Profile();
  return Parse(*text);
}

Profile Profile::Parse(std::string_view text) {
  Profile profile;
  std::map<std::string, std::string>* section = nullptr;
  for (std::string_view line : Lines(StripByteOrderMark(text))) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || IsComment(trimmed)) continue;
    std::string_view name;
    if (SectionName(trimmed, &name)) {
      // A section header that repeats returns to the same map, so its keys merge with the earlier
      // ones.
      section = &profile.sections_[Folded(name)];
      continue;
    }
    std::string_view key, value;
    // Key lines that come before the first section header are dropped.
    if (section == nullptr || !KeyAndValue(trimmed, &key, &value)) continue;
    section->emplace(Folded(key), std::string(Unquoted(value)));  // first occurrence wins
  }
  return profile;
}

const std::string* Profile::Find(std::string_view section, std::string_view key) const {
  const auto found_section = sections_.find(Folded(section));
  if (found_section == sections_.end()) return nullptr;
  const auto found_key = found_section->second.find(Folded(key));
  if (found_key == found_section->second.end()) return nullptr;
  return &found_key->second;
}

bool Profile::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::string Profile::GetString(std::string_view section, std::string_view key,
                               std::string_view default_value) const {
  const std::string* value = Find(section, key);
  return value != nullptr ? *value : std::string(default_value);
}

int32_t Profile::GetInt(std::string_view section, std::string_view key,
                        int32_t default_value) const {
  const std::string* value = Find(section, key);
  return value != nullptr ? ProfileInteger(*value) : default_value;
}

double ReadProfileFloat(const Profile& profile, std::string_view section, std::string_view key,
                        double default_value) {
  // "NONE" marks an absent key, so a value written literally as NONE also gives the default.
  const std::string text = profile.GetString(section, key, "NONE");
  if (text == "NONE") return default_value;
  const double value = ParseRealPrefix(text).value;
  // Zero and text that does not start with a number both give the default: "abc" and "0.0" each
  // return default_value.
  return value == 0.0 ? default_value : value;
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  const Result<std::string> read = ReadFileText(path);
  // A missing file is treated as empty, so the write creates it with the new section and key.
  const std::string existing = read ? *read : std::string();
  const std::vector<std::string_view> lines = Lines(StripByteOrderMark(existing));
  const std::string new_line = std::string(key) + "=" + std::string(value);

  std::vector<std::string> out;
  bool in_section = false, written = false;
  // An index into out. It is set just past the section header, then moved past each key line of
  // the section, so a new key lands after the last key rather than after trailing blank or comment
  // lines.
  size_t insert_at = std::string::npos;  // after the last key line of the section
  for (std::string_view line : lines) {
    const std::string_view trimmed = Trim(line);
    std::string_view name, line_key, line_value;
    if (SectionName(trimmed, &name)) {
      // Each section with this name is searched until the key is written. If none has the key,
      // insert_at ends in the last such section.
      in_section = !written && EqualsIgnoreCase(name, section);
      out.emplace_back(line);
      if (in_section) insert_at = out.size();
      continue;
    }
    if (in_section && !IsComment(trimmed) && KeyAndValue(trimmed, &line_key, &line_value)) {
      // The first occurrence in the section is replaced, which is the one Parse keeps; later lines
      // with the same key stay as they are.
      if (!written && EqualsIgnoreCase(line_key, key)) {
        out.push_back(new_line);
        written = true;
        continue;
      }
      insert_at = out.size() + 1;
    }
    out.emplace_back(line);
  }
  if (!written) {
    if (insert_at != std::string::npos) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
    } else {
      // Appended piece by piece: "[" + std::string(...) trips GCC 12's -Wrestrict at -O3.
      std::string header;
      header.append("[").append(section).append("]");
      out.push_back(std::move(header));
      out.push_back(new_line);
    }
  }
  std::string text;
  // Every line ends in '\n' on output, so CR/LF endings and a byte order mark from the file read
  // are not written back.
  for (const std::string& line : out) text += line + "\n";

  OutputFile file;
  // Returns false when creating, writing or committing the file fails.
  if (!file.Create(path)) return false;
  if (!file.Write(text.data(), text.size())) return false;
  return file.Commit();
}

}  // namespace dunecast

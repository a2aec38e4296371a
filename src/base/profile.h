#pragma once
// INI ("profile") files: the .ter specifier and the dialog's settings file.
//
// Reading rules: section and key names match without regard to ASCII case; blanks around
// names and values are trimmed; the first occurrence of a key wins; whole lines starting with
// ';' or '#' are comments; a value in matching double quotes loses them; a UTF-8 byte-order
// mark and CRLF line ends are accepted. A missing file, section or key gives the default.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace dunecast {

class Profile {
 public:
  // Reads and parses the file; a file that cannot be read gives an empty profile.
  static Profile Load(const std::string& path);
  static Profile Parse(std::string_view text);

  bool HasKey(std::string_view section, std::string_view key) const;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view default_value) const;
  // Decimal with an optional sign; reading stops at the first other character; no digits
  // gives 0; out-of-range values saturate.
  int32_t GetInt(std::string_view section, std::string_view key, int32_t default_value) const;

 private:
  const std::string* Find(std::string_view section, std::string_view key) const;
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

// A real-number key: the text "NONE" (exactly) and any value that reads as 0 give the
// default; otherwise the decimal number at the start of the text.
double ReadProfileFloat(const Profile& profile, std::string_view section, std::string_view key,
                        double default_value);

// Sets one key, keeping the rest of the file; creates the file (not its directory) when
// missing. The file is replaced atomically. False on failure.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace dunecast

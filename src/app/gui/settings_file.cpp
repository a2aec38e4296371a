/*
 * Finds the dialog's settings file and reads or stores the last .ter path in it. SettingsFilePath
 * builds the path from the environment, and the other two functions take that path as their first
 * argument. Both treat an empty settings path, which SettingsFilePath gives when HOME is unknown,
 * as nothing stored.
 */
#include "app/gui/settings_file.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/paths.h"
#include "base/profile.h"

namespace dunecast {

namespace {

const char kSection[] = "Defaults";
const char kKey[] = "TerFileName";

// An unset variable and one set to an empty value both come back empty, so callers treat them
// alike.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string SettingsFilePath() {
  std::string config_home = Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (config_home.empty() || config_home.front() != '/') {
    const std::string home = Environment("HOME");
    if (home.empty()) return {};
    config_home = home + "/.config";
  }
  // With XDG_CONFIG_HOME unset and HOME=/home/u this gives /home/u/.config/dunecast/dunecast.ini.
  return config_home + "/dunecast/dunecast.ini";
}

std::string ReadRememberedTerPath(const std::string& settings_path) {
  if (settings_path.empty()) return {};
  return Profile::Load(settings_path).GetString(kSection, kKey, "");
}

bool RememberTerPath(const std::string& settings_path, const std::string& ter_path) {
  if (settings_path.empty()) return false;
  std::error_code error;
  // A directory that already exists is not an error here.
  std::filesystem::create_directories(DirectoryPrefix(settings_path), error);
  if (error) return false;
  const std::filesystem::path absolute = std::filesystem::absolute(ter_path, error);
  // When the path cannot be made absolute, it is stored as typed rather than losing the setting.
  return WriteProfileString(settings_path, kSection, kKey, error ? ter_path : absolute.string());
}

}  // namespace dunecast

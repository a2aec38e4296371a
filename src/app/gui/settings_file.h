#pragma once
// The dialog's settings: the last .ter path used, key "TerFileName" of section "Defaults" in
// dunecast.ini in the user's configuration directory.

#include <string>

namespace dunecast {

// $XDG_CONFIG_HOME/dunecast/dunecast.ini, or ~/.config/dunecast/dunecast.ini when
// XDG_CONFIG_HOME is unset, empty or relative. Empty when not even HOME is known.
std::string SettingsFilePath();

// Empty when the file, the section or the key is missing.
std::string ReadRememberedTerPath(const std::string& settings_path);

// Stores the path made absolute against the current directory, so that a later start in
// another directory is offered the same file. Creates the settings directory when it is
// missing; the file is replaced atomically. False on failure, which the dialog ignores: a lost
// setting only costs a retyped path.
bool RememberTerPath(const std::string& settings_path, const std::string& ter_path);

}  // namespace dunecast

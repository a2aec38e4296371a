#pragma once
// dunecast check: reads a specifier and every file it names, builds nothing, and explains
// what a build of it would do wrong: every refusal the build would report, with its message,
// and the traps a build passes without a word.

#include <string>

#include "check/check_report.h"

namespace dunecast {

CheckReport CheckSpecifier(const std::string& ter_path);

}  // namespace dunecast

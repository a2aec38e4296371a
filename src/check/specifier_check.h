#pragma once
// dunecast check: makes the build's own plan of a specifier (reading every file it names,
// building nothing) and explains it: the refusal the build would report, with its message,
// and the traps a build passes without a word.

#include <cstdint>
#include <string>

#include "check/check_report.h"

namespace dunecast {

// |memory_limit|: the build's --max-memory (0: its default budget).
CheckReport CheckSpecifier(const std::string& ter_path, uint64_t memory_limit = 0);

}  // namespace dunecast

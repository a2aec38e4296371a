#pragma once
// The memory a command may take unless it is given another limit (`--max-memory`), and how
// sizes are said in its refusals. A build works its needs out from its specifier
// (pipeline/build_budget.h), an import from the headers of its rasters; both are refused
// before anything is made when the figure is beyond the limit.

#include <cstdint>
#include <string>

namespace dunecast {

// Enough for every real terrain (a 4096 x 4096 build with textures needs about 800 MB), and
// never more than the machine has.
constexpr uint64_t kDefaultMemoryBudget = uint64_t{2} << 30;

// kDefaultMemoryBudget, or the machine's physical memory when that is less.
uint64_t DefaultMemoryBudget();

// "1.5 GiB", "640.0 MiB", "12.0 KiB", "100 bytes".
std::string ByteSize(uint64_t bytes);

}  // namespace dunecast

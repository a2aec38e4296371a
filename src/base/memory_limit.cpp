/*
 * Works out the default memory budget from the machine's physical memory, and writes byte counts
 * in binary units for messages.
 */
#include "base/memory_limit.h"

#include <unistd.h>

#include <algorithm>

#include "base/format.h"

namespace dunecast {

uint64_t DefaultMemoryBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kDefaultMemoryBudget;
  uint64_t physical;
  // The product of pages and page size is checked for overflow; an overflow or an unknown figure
  // falls back to the 2 GiB constant.
  if (__builtin_mul_overflow(static_cast<uint64_t>(pages), static_cast<uint64_t>(page_size),
                             &physical)) {
    return kDefaultMemoryBudget;
  }
  return std::min(kDefaultMemoryBudget, physical);
}

std::string ByteSize(uint64_t bytes) {
  const double value = static_cast<double>(bytes);
  // Units go by powers of 1024: 1610612736 bytes gives "1.5 GiB", while 1023 bytes stays "1023
  // bytes".
  if (bytes >= (uint64_t{1} << 30)) return Format("%.1f GiB", value / (1 << 30));
  if (bytes >= (uint64_t{1} << 20)) return Format("%.1f MiB", value / (1 << 20));
  if (bytes >= (uint64_t{1} << 10)) return Format("%.1f KiB", value / (1 << 10));
  return Format("%llu bytes", static_cast<unsigned long long>(bytes));
}

}  // namespace dunecast

#pragma once
// The refusals of a build's budget: what its specifier claims against the memory it may take
// and the size a .trn can address.

#include "base/result.h"

namespace dunecast {

// The size the build would write at least.
inline constexpr RefusalKind kOutputBeyondTrn{
    "output-beyond-trn",
    "the build would write a .trn of at least %s, beyond the 4 GiB a .trn can address"};
// The memory the build would need, its parts, and the limit.
inline constexpr RefusalKind kMemoryBeyondLimit{
    "memory-beyond-limit",
    "the build would need about %s of memory (%s), beyond its limit of %s (--max-memory raises "
    "it)"};

// Every kind above, for what must cover them all (the hints).
inline constexpr const RefusalKind* kBudgetRefusals[] = {&kOutputBeyondTrn, &kMemoryBeyondLimit};

}  // namespace dunecast

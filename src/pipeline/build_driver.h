#pragma once
// Runs one build from a .ter path to a .trn file beside it and dunecast.log in its directory.

#include <atomic>
#include <cstdint>
#include <string>

#include "base/status_sink.h"
#include "pipeline/build_stages.h"
#include "pipeline/record_cache.h"

namespace dunecast {

struct BuildOptions {
  StatusSink* status = nullptr;
  // 1 while the build runs; the driver clears it as its very last change.
  std::atomic<int>* busy = nullptr;
  // When set by another thread, the build stops within milliseconds: its long loops look at it
  // item by item. The log then ends with "build cancelled" and no output is left.
  const std::atomic<bool>* cancel = nullptr;
  // The signal (SIGINT, SIGTERM) that set |cancel|, when one did: the build's last line then
  // says that it was interrupted, not cancelled.
  const std::atomic<int>* cancel_signal = nullptr;
  // Asked once, at the last moment a cancel request can keep the target as it was (just
  // before the .trn replaces it): false when a request came first, and the build stops as
  // cancelled. Past it the build finishes, and succeeds unless the commit itself fails, so
  // that whoever decides the exit status sees one outcome. Null: the cancel flag alone.
  bool (*commit_point)() = nullptr;
  BuildStages* stages = nullptr;  // null: the standard stages
  // The memory the build may take; 0: the default budget (see build_budget.h).
  uint64_t max_memory = 0;
  // The threads the build works on, its own included: 0 one per processor, 1 everything on
  // the calling thread. The output is the same bytes whatever the number.
  int jobs = 0;
  // Packed records of earlier builds to reuse, and to keep this build's in (null: none). The
  // .trn, the log and the outcome are the same with or without it; the caller saves it.
  RecordCache* cache = nullptr;
};

// True when the build ended without an error report (the .trn file is then in place).
bool ProcessTerrainFile(const std::string& ter_path, const BuildOptions& options = {});

}  // namespace dunecast

#include "app/gui/build_runner.h"

#include <system_error>
#include <utility>

#include "pipeline/rebuild_loop.h"

namespace dunecast {

bool BuildRunner::Start(const BuildRequest& request, Finished finished, Rebuilt rebuilt) {
  if (Busy()) return false;
  // The previous worker has cleared the flag and is at most reporting its end.
  Join();
  cancel_.store(false);
  stop_.store(false);
  busy_.store(1);
  try {
    worker_ =
        std::thread([this, request, finished = std::move(finished), rebuilt = std::move(rebuilt)] {
          BuildOptions options;
          options.status = request.status_window;
          options.busy = &busy_;
          options.cancel = &cancel_;
          options.stages = stages_;
          if (!request.rebuild_on_change) {
            const bool ok = ProcessTerrainFile(request.ter_path, options);
            if (finished) finished(ok);
            return;
          }
          // The whole watch is one busy spell: the dialog starts no second build beside it.
          options.busy = nullptr;
          RebuildLoopOptions loop;
          loop.build = options;
          loop.stop = &stop_;
          loop.rebuilt = [&rebuilt](const RebuildReport& report) {
            if (rebuilt && !report.cancelled) rebuilt(report.ok);
          };
          const bool ok = RunRebuildLoop(request.ter_path, loop);
          busy_.store(0);
          if (finished) finished(ok);
        });
  } catch (const std::system_error&) {
    busy_.store(0);
    return false;
  }
  return true;
}

void BuildRunner::Join() {
  if (worker_.joinable()) worker_.join();
}

void BuildRunner::CancelAndJoin() {
  if (!worker_.joinable()) return;
  cancel_.store(true);
  worker_.join();
}

}  // namespace dunecast

#include "app/gui/build_runner.h"

#include <system_error>
#include <utility>

namespace dunecast {

bool BuildRunner::Start(const BuildRequest& request, Finished finished) {
  if (Busy()) return false;
  // The previous worker has cleared the flag and is at most reporting its end.
  Join();
  cancel_.store(false);
  busy_.store(1);
  try {
    worker_ = std::thread([this, request, finished = std::move(finished)] {
      BuildOptions options;
      options.status = request.status_window;
      options.busy = &busy_;
      options.cancel = &cancel_;
      options.stages = stages_;
      const bool ok = ProcessTerrainFile(request.ter_path, options);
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

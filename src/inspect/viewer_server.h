#pragma once
// `dunecast view --serve`: a small HTTP server on this machine that hands a browser the
// viewer's page and the chunks of one .trn file as the page asks for them, read straight from
// the mapped file, so that a terrain of any size shows at full detail near the camera.
//
// Its routes are all there is; nothing of the file system is served:
//   GET /             the page
//   GET /tree         the tree the page starts from (JSON), after a reload
//   GET /chunk/N      the chunk of node N
//   GET /generation   a number that grows with every reload
// Anything else is 404.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "inspect/terrain_chunks.h"
#include "inspect/viewer_page.h"

namespace dunecast {

struct ViewerServerOptions {
  std::string host = "127.0.0.1";  // loopback only unless asked
  int port = 0;                    // 0: a free port
  ChunkOptions chunks;
  double max_error = 0;  // metres; see ViewerPageContent
  ViewerPageInfo page;
};

class ViewerServer {
 public:
  ~ViewerServer();
  ViewerServer(const ViewerServer&) = delete;
  ViewerServer& operator=(const ViewerServer&) = delete;

  // Reads the terrain (its geometries stay packed in the mapping until asked for) and binds
  // the address; fails with the reader's message or when the address cannot be bound.
  static Result<std::unique_ptr<ViewerServer>> Open(const std::string& trn_path,
                                                    const ViewerServerOptions& options);

  int port() const { return port_; }
  std::string url() const;

  // Serves until Stop(), on a pool of threads; call from one thread.
  void Run();
  // From any thread; Run() returns soon after.
  void Stop();

  // Reads the file again (after it was rebuilt in place) and makes the page fetch its chunks
  // anew, keeping its camera. The file in use stays when the new one cannot be read.
  Status Reload();
  uint64_t generation() const { return generation_.load(); }

 private:
  struct Terrain;
  struct Http;
  ViewerServer(std::string path, ViewerServerOptions options);
  static Result<std::shared_ptr<const Terrain>> Read(const std::string& path);
  std::shared_ptr<const Terrain> Current() const;

  const std::string path_;
  const ViewerServerOptions options_;
  int port_ = 0;
  std::unique_ptr<Http> http_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Terrain> terrain_;
  std::atomic<uint64_t> generation_{1};
};

}  // namespace dunecast

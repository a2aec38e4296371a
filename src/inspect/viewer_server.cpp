/*
 * Serves one .trn file to the viewer page over HTTP. Open reads the file with its geometries left
 * packed, derives the chunk tree and its JSON into an immutable Terrain, registers the routes and
 * binds the port. Run then blocks while serving, and Stop may end it from another thread. Each
 * handler takes a shared_ptr snapshot through Current under the mutex, so Reload can swap in a new
 * Terrain while requests in flight keep the old one alive. The generation counter rises after each
 * swap.
 */
#include "inspect/viewer_server.h"

#include <httplib.h>

#include <charconv>
#include <utility>

#include "trn/trn_reader.h"

namespace dunecast {

namespace {

// Caps the node ids handled by one /chunks request: ids past the cap are dropped from the reply,
// not answered with length 0.
constexpr size_t kMaxChunksPerRequest = 256;

}  // namespace

// Built once by Read and then shared read-only, through const shared_ptr, by every handler that
// took it.
struct ViewerServer::Terrain {
  TrnFile file;
  ChunkTree tree;
  std::string tree_json;
};

// Wraps the httplib server so the header can name it only through a forward declaration.
struct ViewerServer::Http {
  httplib::Server server;
};

Result<std::shared_ptr<const ViewerServer::Terrain>> ViewerServer::Read(const std::string& path) {
  TrnReadOptions read;
  // Geometries stay packed here and are decoded per chunk by a GeometryReader when requested.
  read.decode_geometries = false;
  Result<TrnFile> file = ReadTrnFile(path, read);
  if (!file) return file.error();
  auto terrain = std::make_shared<Terrain>();
  terrain->file = std::move(*file);
  Result<ChunkTree> tree = DescribeChunkTree(terrain->file);
  // A tree failure is reported with the path in front, unlike a read failure, which passes the
  // reader's error through.
  if (!tree) return Failure("%s: %s", path.c_str(), tree.message().c_str());
  terrain->tree = *tree;
  terrain->tree_json = ChunkTreeJson(*tree);
  // Published as const, so no holder can change a Terrain that other requests may be reading.
  return std::shared_ptr<const Terrain>(std::move(terrain));
}

ViewerServer::ViewerServer(std::string path, ViewerServerOptions options)
    : path_(std::move(path)), options_(std::move(options)), http_(std::make_unique<Http>()) {}

ViewerServer::~ViewerServer() = default;

// Copies the pointer under the lock, and the copy keeps the Terrain alive even after Reload
// replaces terrain_.
std::shared_ptr<const ViewerServer::Terrain> ViewerServer::Current() const {
  std::lock_guard lock(mutex_);
  return terrain_;
}

std::string ViewerServer::url() const {
  const bool ipv6 = options_.host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + options_.host + "]" : options_.host) + ":" +
         std::to_string(port_) + "/";
}

Result<std::unique_ptr<ViewerServer>> ViewerServer::Open(const std::string& trn_path,
                                                         const ViewerServerOptions& options) {
  // Uses new rather than make_unique because the constructor is private.
  std::unique_ptr<ViewerServer> server(new ViewerServer(trn_path, options));
  Result<std::shared_ptr<const Terrain>> terrain = Read(trn_path);
  if (!terrain) return terrain.error();
  // The terrain is set before any route exists, so no handler can see a null terrain_.
  server->terrain_ = std::move(*terrain);
  // Handlers capture a raw pointer; they are owned by this server's http_, so they cannot outlive
  // it.
  ViewerServer* self = server.get();
  httplib::Server& http = server->http_->server;
  // The library would answer a browser's "br" with brotli's slowest setting: seconds for the
  // page. gzip takes milliseconds, and on this machine the bytes cost nothing anyway. The
  // request is the server's own object, passed on as const.
  http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    // The Accept-Encoding header is rewritten to gzip alone, or removed: "gzip, deflate, br"
    // becomes "gzip", and "br" alone leaves no header, so the reply goes out uncompressed.
    // Returning Unhandled lets normal routing continue.
    auto& headers = const_cast<httplib::Request&>(request).headers;
    const std::string accepted = request.get_header_value("Accept-Encoding");
    headers.erase("Accept-Encoding");
    if (accepted.find("gzip") != std::string::npos) headers.emplace("Accept-Encoding", "gzip");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.Get("/", [self](const httplib::Request&, httplib::Response& response) {
    const std::shared_ptr<const Terrain> terrain = self->Current();
    ViewerPageContent content;
    // The page carries no chunks; served tells it to fetch them from this server, and the tree
    // comes from the current snapshot.
    content.tree_json = terrain->tree_json;
    content.served = true;
    content.max_error = self->options_.max_error;
    const Result<std::string> page = MakeViewerPage(content, self->options_.page);
    if (!page) {
      response.status = 500;
      response.set_content(page.message(), "text/plain; charset=utf-8");
      return;
    }
    // no-store because the page and tree change after a reload.
    response.set_header("Cache-Control", "no-store");
    response.set_content(*page, "text/html; charset=utf-8");
  });
  http.Get("/tree", [self](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(self->Current()->tree_json, "application/json");
  });
  http.Get("/generation", [self](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::to_string(self->generation()), "text/plain");
  });
  // At most 10 digits always fit an int64. If from_chars fails, node stays -1 and takes the 404
  // path.
  http.Get(R"(/chunk/(\d{1,10}))", [self](const httplib::Request& request,
                                          httplib::Response& response) {
    const std::string& digits = request.matches[1].str();
    int64_t node = -1;
    std::from_chars(digits.data(), digits.data() + digits.size(), node);
    const std::shared_ptr<const Terrain> terrain = self->Current();
    // The check uses the same snapshot that encodes the chunk, so a concurrent Reload cannot make
    // the index stale mid-request.
    if (node < 0 || static_cast<uint64_t>(node) >= terrain->file.nodes.size()) {
      response.status = 404;
      return;
    }
    // One reader per request: requests run side by side on the server's threads.
    GeometryReader reader(terrain->file);
    const Result<std::vector<uint8_t>> chunk = EncodeChunk(
        terrain->file, terrain->tree, static_cast<int32_t>(node), reader, self->options_.chunks);
    if (!chunk) {
      response.status = 500;
      response.set_content(chunk.message(), "text/plain; charset=utf-8");
      return;
    }
    // The page asks with the generation in the query: a chunk of one generation never changes.
    response.set_header("Cache-Control", "max-age=31536000, immutable");
    response.set_content(reinterpret_cast<const char*>(chunk->data()), chunk->size(),
                         "application/octet-stream");
  });
  // Many chunks to a request, each after its length (u32): GET /chunks?n=4,5,6. A node that
  // does not exist gets length 0.
  http.Get("/chunks", [self](const httplib::Request& request, httplib::Response& response) {
    const std::string list = request.get_param_value("n");
    const std::shared_ptr<const Terrain> terrain = self->Current();
    GeometryReader reader(terrain->file);
    std::string body;
    size_t count = 0;
    // count rises for every item, valid or not, so the cap bounds the work per request. A trailing
    // comma adds no entry, because at then equals the list's size.
    for (size_t at = 0; at < list.size() && count < kMaxChunksPerRequest; ++count) {
      size_t end = list.find(',', at);
      if (end == std::string::npos) end = list.size();
      int64_t node = -1;
      const auto parsed = std::from_chars(list.data() + at, list.data() + end, node);
      at = end + 1;
      Result<std::vector<uint8_t>> chunk = Failure("no node");
      // The whole item must be digits: "4x" fails because ptr stops short of end, and an empty
      // item ("4,,5") also gets length 0.
      if (parsed.ec == std::errc() && parsed.ptr == list.data() + end && node >= 0 &&
          static_cast<uint64_t>(node) < terrain->file.nodes.size()) {
        chunk = EncodeChunk(terrain->file, terrain->tree, static_cast<int32_t>(node), reader,
                            self->options_.chunks);
      }
      // A node whose encoding fails also gets length 0, just like a missing one. The length is
      // appended as 4 bytes in host byte order.
      const uint32_t length = chunk ? static_cast<uint32_t>(chunk->size()) : 0;
      body.append(reinterpret_cast<const char*>(&length), 4);
      if (chunk) body.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
    response.set_header("Cache-Control", "max-age=31536000, immutable");
    response.set_content(body, "application/octet-stream");
  });
  // The library's default also shares the port with any other server (SO_REUSEPORT): a port
  // in use must be refused, not split between two terrains.
  http.set_socket_options([](socket_t socket) {
    const int yes = 1;
    // Only SO_REUSEADDR is set, which replaces the library's default options.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (options.port == 0) {
    // bind_to_any_port returns the chosen port, and any result of 0 or less is treated as a
    // failure below.
    server->port_ = http.bind_to_any_port(options.host);
  } else if (http.bind_to_port(options.host, options.port)) {
    server->port_ = options.port;
  } else {
    server->port_ = -1;
  }
  if (server->port_ <= 0) {
    return Failure("cannot listen on %s port %d", options.host.c_str(), options.port);
  }
  return server;
}

void ViewerServer::Run() {
  // Blocks until Stop is called.
  http_->server.listen_after_bind();
}

void ViewerServer::Stop() {
  http_->server.stop();
}

Status ViewerServer::Reload() {
  // The file is read outside the lock, so requests keep being served from the old terrain
  // meanwhile; on failure the old one stays.
  Result<std::shared_ptr<const Terrain>> terrain = Read(path_);
  if (!terrain) return terrain.error();
  {
    std::lock_guard lock(mutex_);
    terrain_ = std::move(*terrain);
  }
  // The counter rises only after the swap, so a client that sees the new number gets the new
  // terrain.
  ++generation_;
  return Ok();
}

}  // namespace dunecast

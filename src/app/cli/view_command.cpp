/*
 * Implements `view`, which shows a terrain file in 3D in one of two ways. With --serve it hands
 * the file to a ViewerServer and blocks in it. Otherwise it writes one HTML page. AddViewCommand
 * fills ViewArguments and rejects server options without --serve, then RunView does the rest in
 * order: it names the output, refuses to overwrite the input, reads the whole file and checks that
 * the asked level exists. Then EmbedLevels picks the levels that fit in kMaxEmbeddedBytes,
 * MakeViewerPage builds the page, OutputFile writes it, and a summary goes to standard error.
 */
#include <spawn.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/standard_streams.h"
#include "app/cli/terrain_export.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "inspect/terrain_chunks.h"
#include "inspect/viewer_assets.h"
#include "inspect/viewer_page.h"
#include "inspect/viewer_server.h"
#include "trn/trn_reader.h"

namespace dunecast {

namespace {

// Chunks in base64 up to this size go into a page: a browser without a GPU still shows the
// first picture of such a page within a few seconds. Larger terrains are embedded down to the
// finest level that fits, and --serve shows the rest.
constexpr size_t kMaxEmbeddedBytes = size_t{64} << 20;
// After this many chunks of a level, the level's whole size is guessed from their average: 64
// chunks of 1 MB in all, in a level of 4096 chunks, predict 64 MB.
constexpr size_t kSampledChunks = 64;

// Filled by the CLI11 options of AddViewCommand; port stays 0 unless --port is given, and the
// range check there admits only 1 to 65535.
struct ViewArguments {
  std::string trn_path;
  std::string output_path;
  MeshOptions mesh;
  bool quiet = false;
  bool serve = false;
  std::string host = "127.0.0.1";
  int port = 0;
  bool open = false;
};

// What EmbedLevels returns: the chunks of every level taken, coarsest level first, each keeping
// its node index.
struct EmbeddedLevels {
  std::vector<EmbeddedChunk> chunks;
  int finest = 0;    // the finest level embedded
  bool all = true;   // every level down to the one asked for
  size_t bytes = 0;  // base64 characters
};

// Level by level from the root while the page stays within kMaxEmbeddedBytes (the root's
// level always), so that the page refines as far as it can everywhere.
Result<EmbeddedLevels> EmbedLevels(const TrnFile& file, const ChunkTree& tree, int finest) {
  EmbeddedLevels embedded;
  // One reader and one set of chunk options serve every chunk of every level.
  GeometryReader reader(file);
  ChunkOptions options;
  // Level numbers fall toward the leaves (level 0), so this runs from the root down to |finest|.
  for (int level = tree.coarsest_level; level >= finest; --level) {
    // The number of nodes on this level, which the estimate after kSampledChunks multiplies by.
    const size_t count = static_cast<size_t>(
        std::count_if(file.nodes.begin(), file.nodes.end(),
                      [level](const TrnNode& node) { return node.level == level; }));
    std::vector<EmbeddedChunk> chunks;
    size_t bytes = 0;
    // A chunk is named by its node index, so all nodes are scanned and those of other levels
    // skipped.
    for (size_t n = 0; n < file.nodes.size(); ++n) {
      if (file.nodes[n].level != level) continue;
      options.finest_level = finest;
      Result<std::vector<uint8_t>> chunk =
          EncodeChunk(file, tree, static_cast<int32_t>(n), reader, options);
      // A chunk that cannot be encoded fails the whole page, not just its level.
      if (!chunk) return chunk.error();
      // Counted as base64 characters, the unit of kMaxEmbeddedBytes.
      bytes += EmbeddedChunkSize(chunk->size());
      chunks.push_back({static_cast<int32_t>(n), std::move(*chunk)});
      // The first few chunks of a level tell how large the rest will be: a level that will
      // not fit is not made whole first.
      const size_t expected =
          chunks.size() == kSampledChunks ? bytes / kSampledChunks * count : bytes;
      // While nothing is embedded yet (the root's level) this never stops, so the root's level
      // goes in whole even past the limit.
      if (!embedded.chunks.empty() && embedded.bytes + expected > kMaxEmbeddedBytes) {
        // Pushes the level over the limit so that the check below drops it.
        bytes = kMaxEmbeddedBytes + 1;
        break;
      }
    }
    // A level goes in whole or not at all; once one is left out, every finer one is too, and the
    // page is marked partial.
    if (!embedded.chunks.empty() && embedded.bytes + bytes > kMaxEmbeddedBytes) {
      embedded.all = false;
      break;
    }
    // The level fits: its size, its number and its chunks join the page.
    embedded.bytes += bytes;
    embedded.finest = level;
    for (EmbeddedChunk& chunk : chunks) embedded.chunks.push_back(std::move(chunk));
  }
  return embedded;
}

// Passes when any node has |level|; the message quotes the tree's range, even when the level lies
// inside it yet has no nodes.
Status RefuseMissingLevel(const ChunkTree& tree, const TrnFile& file, int level) {
  for (const TrnNode& node : file.nodes) {
    if (node.level == level) return Ok();
  }
  return Failure("no level %d: the tree's levels run from %d to %d", level, tree.finest_level,
                 tree.coarsest_level);
}

// Decimal megabytes to one place: 64000000 bytes give "64.0 MB".
std::string MegaBytes(size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The browser, without waiting for it; a failure only says so.
void OpenBrowser(const std::string& url) {
  // posix_spawnp looks xdg-open up on PATH and passes this process's environment; the child's own
  // exit status is never seen, so only a failure to start it is reported.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
      0) {
    std::fprintf(stderr, "dunecast view: could not run xdg-open; open %s in a browser\n",
                 url.c_str());
  }
}

// The server reads the file itself, at the level and error bound of the mesh options, with the
// asset's name and generator for its page; a failure to open it exits 1, and otherwise the exit is
// 0 once Run returns.
int Serve(const ViewArguments& arguments) {
  ViewerServerOptions options;
  options.host = arguments.host;
  options.port = arguments.port;
  options.chunks.finest_level = arguments.mesh.level;
  options.max_error = arguments.mesh.max_error;
  const GltfAsset asset = AssetFor(arguments.trn_path);
  options.page = {asset.name, asset.generator};
  Result<std::unique_ptr<ViewerServer>> server = ViewerServer::Open(arguments.trn_path, options);
  if (!server) {
    std::fprintf(stderr, "dunecast view: %s\n", server.message().c_str());
    return kExitFailure;
  }
  // The URL on standard output, alone on its line, for scripts; Ctrl-C ends the process.
  std::printf("%s\n", (*server)->url().c_str());
  // Flushed before Run blocks, so a script reading a pipe gets the address at once.
  std::fflush(stdout);
  if (!arguments.quiet) {
    std::fprintf(stderr, "Serving %s; Ctrl-C stops.\n", arguments.trn_path.c_str());
  }
  // Opened only after the address is printed and the server is listening.
  if (arguments.open) OpenBrowser((*server)->url());
  (*server)->Run();
  return kExitOk;
}

// Each failure prints one line and exits 1; nothing is written before the page is complete in
// memory.
int RunView(const ViewArguments& arguments) {
  if (!ViewerAvailable()) {
    std::fprintf(stderr,
                 "dunecast view: this dunecast was built without the 3D viewer: three.js could "
                 "not be installed with npm when it was configured. Install node and npm "
                 "(Debian: nodejs npm), reach the npm registry, and configure and build again; "
                 "meanwhile 'dunecast export' writes the model for any glTF viewer.\n");
    return kExitFailure;
  }
  // --serve skips output naming, the overwrite check and the whole read, which the server does its
  // own way.
  if (arguments.serve) return Serve(arguments);
  const Result<std::string> named =
      OutputPathOrBeside(arguments.trn_path, arguments.output_path, ".html", "page");
  if (!named) {
    std::fprintf(stderr, "dunecast view: %s\n", named.message().c_str());
    return kExitFailure;
  }
  const std::string output = OutputPathFor(*named);
  const std::string shown = ShownOutputName(*named);
  // Compared with the path actually written, so that a default name beside the terrain cannot
  // replace it.
  if (const Status refused = RefuseOverwritingInput(arguments.trn_path, {output}); !refused) {
    std::fprintf(stderr, "dunecast view: %s\n",
                 ShownOutputMessage(refused.message(), *named).c_str());
    return kExitFailure;
  }
  // Whole: a page holds most of the grids, and a file that cannot be read whole is refused
  // as the other commands refuse it.
  const Result<TrnFile> file = ReadTrnFile(arguments.trn_path);
  if (!file) {
    std::fprintf(stderr, "dunecast view: %s\n", file.message().c_str());
    return kExitFailure;
  }
  // The tree, the level check and the embedding feed one Status, so that all three failures are
  // printed after the terrain's path; the placeholder failure is replaced only when the first two
  // pass.
  const Result<ChunkTree> tree = DescribeChunkTree(*file);
  Status usable = tree ? RefuseMissingLevel(*tree, *file, arguments.mesh.level) : tree.error();
  Result<EmbeddedLevels> embedded = Failure("no chunks");
  if (usable) {
    embedded = EmbedLevels(*file, *tree, arguments.mesh.level);
    if (!embedded) usable = embedded.error();
  }
  if (!usable) {
    std::fprintf(stderr, "dunecast view: %s: %s\n", arguments.trn_path.c_str(),
                 usable.message().c_str());
    return kExitFailure;
  }
  const GltfAsset asset = AssetFor(arguments.trn_path);
  ViewerPageContent content;
  content.tree_json = ChunkTreeJson(*tree);
  content.max_error = arguments.mesh.max_error;
  // A partial page knows the finest level it holds.
  content.partial = !embedded->all;
  content.embedded_finest_level = embedded->finest;
  content.chunks = std::move(embedded->chunks);
  const Result<std::string> page = MakeViewerPage(content, {asset.name, asset.generator});
  if (!page) {
    std::fprintf(stderr, "dunecast view: %s\n", page.message().c_str());
    return kExitFailure;
  }
  OutputFile out;
  // Each step runs only when the one before it succeeded, and Commit comes last.
  if (!out.Create(output) || !out.Write(page->data(), page->size()) || !out.Commit()) {
    std::fprintf(stderr, "dunecast view: %s\n", WriteFailureMessage(out, shown).c_str());
    return kExitFailure;
  }
  // On standard error, so that the output itself may go to standard output.
  if (arguments.quiet) return kExitOk;
  // Level 0 reads "the leaves", any other n reads "level n".
  const auto level = [](int n) {
    return n == 0 ? std::string("the leaves") : "level " + std::to_string(n);
  };
  // For example "t.html: levels 6 to 2 (level 2), 341 chunks, 12.3 MB", where the size is that of
  // the whole page.
  std::fprintf(stderr, "%s: levels %d to %d (%s), %zu chunks, %s\n", shown.c_str(),
               tree->coarsest_level, embedded->finest, level(embedded->finest).c_str(),
               content.chunks.size(), MegaBytes(page->size()).c_str());
  // Names the next finer level, the first one that did not fit.
  if (!embedded->all) {
    std::fprintf(stderr,
                 "(%s does not fit in a page: dunecast view --serve %s shows every level)\n",
                 level(embedded->finest - 1).c_str(), arguments.trn_path.c_str());
  }
  return kExitOk;
}

}  // namespace

// The arguments live in a shared_ptr so that the options and the callback, which runs after
// parsing, share one copy.
void AddViewCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<ViewArguments>();
  CLI::App* command = app.add_subcommand(
      "view", "Write a web page that shows a terrain file in 3D (one file, no network needed)");
  command->add_option("TERRAIN.trn", arguments->trn_path, "The terrain file")->required();
  command
      ->add_option("-o,--output", arguments->output_path,
                   "The page to write ('-': standard output). Default: TERRAIN.html beside the "
                   "terrain file")
      ->type_name("PAGE.html");
  AddMeshOptions(command, &arguments->mesh);
  command->add_flag("-q,--quiet", arguments->quiet, "Say nothing but an error");
  command->add_flag("--serve", arguments->serve,
                    "Serve the page and every level of the terrain from this machine instead of "
                    "writing a page; prints the address");
  command
      ->add_option("--host", arguments->host,
                   "With --serve: the address to listen on (another than 127.0.0.1 lets other "
                   "machines see the terrain)")
      ->type_name("ADDRESS")
      ->capture_default_str();
  command->add_option("--port", arguments->port, "With --serve: the port (default: a free one)")
      ->type_name("PORT")
      ->check(CLI::Range(1, 65535));
  command->add_flag("--open", arguments->open, "With --serve: open the page in the browser");
  command->footer(
      "Open the page in a browser: drag to orbit, scroll to zoom; it shows the whole terrain\n"
      "at once and refines it chunk by chunk from the file's own levels where the camera\n"
      "needs them. Switches for the textures (or elevation colours) and a wireframe coloured\n"
      "by level. The page holds three.js and the levels that fit in 64 MB; --serve shows\n"
      "every level of any terrain (--level: the finest to show; --max-error: leave grids\n"
      "that are off by no more than this many metres unrefined).\n"
      "Exit status: 0 written (or the server stopped), 1 unreadable terrain, missing level,\n"
      "unwritable page or unusable address, 2 usage error, 130 Ctrl-C.");
  command->callback([arguments, command, &exit_status] {
    const bool server_option =
        command->count("--host") + command->count("--port") + command->count("--open") > 0;
    if (server_option && !arguments->serve) {
      std::fprintf(stderr, "dunecast view: --host, --port and --open need --serve\n");
      exit_status = kExitUsage;
      return;
    }
    // A server writes no file, so -o with --serve is refused instead of ignored.
    if (arguments->serve && !arguments->output_path.empty()) {
      std::fprintf(stderr, "dunecast view: --serve writes no page: leave out --output\n");
      exit_status = kExitUsage;
      return;
    }
    exit_status = RunView(*arguments);
  });
}

}  // namespace dunecast

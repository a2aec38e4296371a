/*
 * Implements `watch`. It runs the rebuild loop on a specifier, gives each build a status line of
 * its own and prints a summary line after it, and with --view serves the 3D page. The loop's
 * starting and rebuilt callbacks drive everything between builds: they switch Interrupts between
 * its in-build and between-builds states, open and close the PerBuildStatus line, and pass good
 * builds to WatchViewer. WatchViewer opens the server on the first good build and reloads it after
 * later ones. The exit status comes from Interrupts::ExitStatus after the loop returns.
 */
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/cli/commands.h"
#include "app/cli/interrupts.h"
#include "app/cli/terminal_status.h"
#include "app/cli/terrain_export.h"
#include "base/file_io.h"
#include "base/format.h"
#include "inspect/viewer_assets.h"
#include "inspect/viewer_server.h"
#include "pipeline/rebuild_loop.h"
#include "specifier/build_outputs.h"

namespace dunecast {

namespace {

// quiet_ms, 200 by default, is the rest the inputs need before a rebuild; max_memory and jobs stay
// 0 when not given and pass to the build as they are.
struct WatchArguments {
  std::string ter_path;
  bool quiet = false;
  uint64_t max_memory = 0;
  int jobs = 0;
  std::string cache_directory;
  int quiet_ms = 200;
  bool view = false;
  std::string host = "127.0.0.1";
  int port = 0;
};

// The 3D page of `--view`: served once the first build has left a .trn, told to reload after
// every later good build; the page keeps its camera and fetches its chunks again.
class WatchViewer {
 public:
  // Keeps a reference to |arguments|, which must outlive the viewer.
  WatchViewer(const WatchArguments& arguments, std::string trn_path)
      : arguments_(arguments), trn_path_(std::move(trn_path)) {}
  // Only a viewer whose server was opened has a thread; Stop() is called first so that Run() can
  // return and the join end. server_ is destroyed only after this body, so the thread never
  // outlives its server.
  ~WatchViewer() {
    if (!server_) return;
    server_->Stop();
    thread_.join();
  }

  // Failed builds and watches without --view leave the page alone. The first good build opens the
  // server and later ones reload it, so the page never shows a build that failed.
  void Rebuilt(bool ok) {
    if (!arguments_.view || !ok) return;
    if (server_) {
      if (const Status reloaded = server_->Reload(); !reloaded) {
        std::fprintf(stderr, "dunecast watch: the page keeps the last terrain: %s\n",
                     reloaded.message().c_str());
      }
      return;
    }
    // A server that could not be opened is not tried again on later builds.
    if (failed_) return;
    ViewerServerOptions options;
    options.host = arguments_.host;
    options.port = arguments_.port;
    const GltfAsset asset = AssetFor(trn_path_);
    options.page = {asset.name, asset.generator};
    Result<std::unique_ptr<ViewerServer>> opened = ViewerServer::Open(trn_path_, options);
    if (!opened) {
      // The watch goes on without its page, once told why.
      failed_ = true;
      std::fprintf(stderr, "dunecast watch: no 3D page: %s\n", opened.message().c_str());
      return;
    }
    server_ = std::move(*opened);
    // The address alone on standard output, as view --serve prints it.
    std::printf("%s\n", server_->url().c_str());
    std::fflush(stdout);
    // The thread gets a raw pointer; server_ keeps ownership until the destructor has joined the
    // thread.
    thread_ = std::thread([server = server_.get()] { server->Run(); });
  }

 private:
  const WatchArguments& arguments_;
  const std::string trn_path_;
  std::unique_ptr<ViewerServer> server_;
  std::thread thread_;
  // Set once opening the server has failed.
  bool failed_ = false;
};

// Each build of the loop gets a status line of its own, its time counted from its start.
class PerBuildStatus final : public StatusSink {
 public:
  explicit PerBuildStatus(bool quiet) : quiet_(quiet) {}
  // The old line is destroyed before the new one is made, so two lines are never live at once.
  void Restart() {
    current_.reset();
    current_ = std::make_unique<TerminalStatus>(stderr, quiet_);
  }
  void End() { current_.reset(); }
  // Forwarding needs a current line, so these calls are valid only between Restart() and End().
  void SetStatus(std::string_view text, bool is_error) override {
    current_->SetStatus(text, is_error);
  }
  void SetError(std::string_view text, std::string_view reason) override {
    current_->SetError(text, reason);
  }
  void SetProgress(double fraction) override { current_->SetProgress(fraction); }

 private:
  bool quiet_;
  std::unique_ptr<TerminalStatus> current_;
};

// "tile_03_07.tga", "tile_03_07.tga and bench.ter", "tile_03_07.tga and 4 more"
std::string ChangedFiles(const std::vector<std::string>& changed) {
  // With no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole path is kept.
  auto name = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  if (changed.empty()) return "";
  if (changed.size() == 1) return name(changed[0]);
  if (changed.size() == 2) return name(changed[0]) + " and " + name(changed[1]);
  // Five files give "first.tga and 4 more".
  return Format("%s and %zu more", name(changed[0]).c_str(), changed.size() - 1);
}

// The first build names no change: "[watch] built in 1.20 s (...)". A later one reads "[watch]
// rebuilt after a change to bench.ter in 0.40 s (...)"; a failure names the .trn that stays.
std::string SummaryLine(const RebuildReport& report, const std::string& trn_path) {
  const std::string after =
      report.number == 1 ? "" : " after a change to " + ChangedFiles(report.changed);
  if (report.ok) {
    return Format("[watch] %s%s in %.2f s (%s); waiting for changes",
                  report.number == 1 ? "built" : "rebuilt", after.c_str(), report.seconds,
                  CacheCounts(report).c_str());
  }
  return Format("[watch] %s%s failed in %.2f s; %s stays as it was; waiting for changes",
                report.number == 1 ? "build" : "rebuild", after.c_str(), report.seconds,
                trn_path.c_str());
}

// Exit 1 for a directory or for --view without the viewer; otherwise the loop's result, passed
// through Interrupts.
int RunWatch(const WatchArguments& arguments) {
  if (IsDirectory(arguments.ter_path)) {
    std::fprintf(stderr,
                 "dunecast watch: %s is a directory; name the Terrain Specifier File (.ter) in "
                 "it to watch\n",
                 arguments.ter_path.c_str());
    return kExitFailure;
  }
  if (arguments.view && !ViewerAvailable()) {
    std::fprintf(stderr,
                 "dunecast watch: this dunecast was built without the 3D viewer, so --view has "
                 "no page to serve; watch without --view, or install node and npm (Debian: "
                 "nodejs npm) and configure and build again.\n");
    return kExitFailure;
  }
  // Ignoring SIGPIPE turns a write to a closed reader, such as the address on standard output,
  // into a failed write instead of the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  PerBuildStatus status(arguments.quiet);
  RebuildLoopOptions options;
  options.build.status = &status;
  options.build.cancel = &Interrupts::Cancel();
  options.build.cancel_signal = &Interrupts::Signal();
  options.build.commit_point = &Interrupts::PassCommitPoint;
  options.build.max_memory = arguments.max_memory;
  options.build.jobs = arguments.jobs;
  options.cache_directory = arguments.cache_directory;
  options.quiet_ms = arguments.quiet_ms;
  // Between builds a signal ends the process at once (the .trn in place stays); during one it
  // stops the build as it stops `dunecast build`, and the loop ends.
  options.starting = [&status](int) {
    status.Restart();
    Interrupts::BuildStarted();
  };
  // The .trn beside the specifier: what the viewer serves and the summary names.
  const std::string trn_path = TrnPathFor(arguments.ter_path);
  // Declared after |status| and before the loop, so that it is destroyed, stopping its server,
  // only once the loop has returned.
  WatchViewer viewer(arguments, trn_path);
  options.rebuilt = [&](const RebuildReport& report) {
    // A build cancelled by a signal ends the loop with that signal's exit status.
    if (report.cancelled) {
      Interrupts::BuildEnded();
    } else {
      Interrupts::BetweenBuilds();
    }
    // The build's status line is closed before anything else is printed.
    status.End();
    if (!report.problem.empty())
      std::fprintf(stderr, "dunecast watch: %s\n", report.problem.c_str());
    // The page first, so that the line announces a page that already shows the new build.
    if (!report.cancelled) viewer.Rebuilt(report.ok);
    if (!report.cancelled) std::fprintf(stderr, "%s\n", SummaryLine(report, trn_path).c_str());
    std::fflush(stderr);
  };
  // Blocks until a cancelled build, or any other end the loop has, finishes the watch.
  const bool ok = RunRebuildLoop(arguments.ter_path, options);
  return Interrupts::ExitStatus(ok ? kExitOk : kExitFailure);
}

}  // namespace

// The arguments live in a shared_ptr that the options and the callback share.
void AddWatchCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<WatchArguments>();
  CLI::App* command = app.add_subcommand(
      "watch",
      "Build a terrain file, then rebuild it whenever the specifier or a file it names "
      "changes");
  command->add_option("TERRAIN.ter", arguments->ter_path, "The Terrain Specifier File")->required();
  command->add_flag("-q,--quiet", arguments->quiet,
                    "Show only errors and one line per build, no progress");
  AddMaxMemoryOption(command, &arguments->max_memory,
                     "The most memory each build may take (as for build)");
  command
      ->add_option("--jobs", arguments->jobs, "Threads to build with (default: one per processor)")
      ->check(CLI::Range(1, 1024))
      ->type_name("N");
  command
      ->add_option("--cache", arguments->cache_directory,
                   "Keep packed records in DIR (default .dunecast-cache beside the specifier)")
      ->type_name("DIR");
  command
      ->add_option("--quiet-time", arguments->quiet_ms,
                   "Milliseconds the inputs must rest after a save before the rebuild "
                   "(default 200)")
      ->check(CLI::Range(0, 60000))
      ->type_name("MS");
  command->add_flag(
      "--view", arguments->view,
      "Also serve the 3D page on this machine, as the view command's server does, and refresh "
      "it after every build; its address is printed on standard output");
  command
      ->add_option("--host", arguments->host,
                   "With --view: the address to listen on (default 127.0.0.1, this machine "
                   "only)")
      ->type_name("ADDRESS");
  // Unlike view's --port, 0 is accepted here and means the same as leaving the option out.
  command->add_option("--port", arguments->port, "With --view: the port (default: a free one)")
      ->check(CLI::Range(0, 65535))
      ->type_name("PORT");
  command->footer(
      "Builds TERRAIN.trn as build --cache does, then watches the specifier, every grid and\n"
      "map it names and the folders of its file set patterns; a burst of saves is one change.\n"
      "After each build one line says what changed, how long the build took and how many\n"
      "packed records it reused. A build that fails leaves the last good TERRAIN.trn in place.\n"
      "With --view the page follows: after each good build it fetches the terrain again and\n"
      "keeps its camera.\n"
      "Ctrl-C ends the watch (exit status 130); nothing partial is left.");
  command->callback([arguments, command, &exit_status] {
    // count() sees an option given at all, even with its default value.
    if (!arguments->view && (command->count("--host") > 0 || command->count("--port") > 0)) {
      std::fprintf(stderr, "dunecast watch: --host and --port need --view\n");
      exit_status = kExitUsage;
      return;
    }
    exit_status = RunWatch(*arguments);
  });
}

}  // namespace dunecast

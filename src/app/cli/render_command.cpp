/*
 * Registers the render subcommand. CLI11 fills a shared RenderArguments while it parses, and the
 * command's callback runs RunRender. RunRender refuses an output that is the input itself, reads
 * the terrain, draws the preview and writes the PNG. The result reaches the caller through
 * exit_status.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/png_writer.h"
#include "app/cli/standard_streams.h"
#include "base/file_io.h"
#include "inspect/terrain_preview.h"
#include "trn/trn_reader.h"

namespace dunecast {

namespace {

struct RenderArguments {
  std::string trn_path;
  std::string png_path;
  // The default appears in --help; CLI11 limits --size to 1 through 16384.
  int size = 1024;
};

int RunRender(const RenderArguments& arguments) {
  // "-" becomes /dev/stdout before the comparison and the write.
  const std::string png_path = OutputPathFor(arguments.png_path);
  // This is checked before anything is read, so the terrain is never overwritten by its own
  // preview.
  if (SameFile(png_path, arguments.trn_path)) {
    std::fprintf(stderr, "dunecast render: %s is the terrain file itself; nothing written\n",
                 ShownOutputName(arguments.png_path).c_str());
    return kExitFailure;
  }
  const Result<TrnFile> read = ReadTrnFile(arguments.trn_path);
  if (!read.ok()) {
    // The reader's message names the file already.
    std::fprintf(stderr, "dunecast render: %s\n", read.message().c_str());
    return kExitFailure;
  }
  const PreviewImage image = RenderPreview(*read, arguments.size);
  const Status written = WritePngFile(png_path, image);
  if (!written) {
    // For "-", any mention of /dev/stdout in the message reads "standard output".
    std::fprintf(stderr, "dunecast render: %s\n",
                 ShownOutputMessage(written.message(), arguments.png_path).c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& exit_status) {
  // The options bind into this object and the callback keeps a copy of the pointer, so the
  // arguments outlive this function.
  auto arguments = std::make_shared<RenderArguments>();
  CLI::App* command =
      app.add_subcommand("render", "Draw a top-down preview picture (PNG) of a terrain file");
  command->add_option("TERRAIN.trn", arguments->trn_path, "The terrain file")->required();
  command
      ->add_option("-o,--output", arguments->png_path,
                   "The PNG picture to write ('-': standard output)")
      ->type_name("PICTURE.png")
      ->required();
  command->add_option("--size", arguments->size, "Longer side of the picture in pixels")
      ->type_name("N")
      ->check(CLI::Range(1, 16384))
      ->capture_default_str();
  command->footer(
      "North is up: elevation colours shaded by the normals with light from the north-west,\n"
      "and the leaves' textures where they have them.\n"
      "An existing picture is replaced only by a complete new one; a device or pipe (such as\n"
      "/dev/stdout) is written in place.\n"
      "Exit status: 0 drawn, 1 unreadable terrain or unwritable picture, 2 usage error.");
  // exit_status is captured by reference, so it must outlive parsing.
  command->callback([arguments, &exit_status] { exit_status = RunRender(*arguments); });
}

}  // namespace dunecast

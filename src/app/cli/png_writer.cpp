/*
 * Writes a preview picture to |path| as PNG through an OutputFile, in the order create, encode,
 * commit, and reports the first step that fails.
 */
#include "app/cli/png_writer.h"

#include "base/file_io.h"
#include "image/png_encoder.h"

namespace dunecast {

Status WritePngFile(const std::string& path, const PreviewImage& image) {
  OutputFile out;
  if (out.Create(path) && EncodePng(out, image) && out.Commit()) return Ok();
  return FailureText(WriteFailureMessage(out, path));
}

}  // namespace dunecast

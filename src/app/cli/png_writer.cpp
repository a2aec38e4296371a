#include "app/cli/png_writer.h"

#include <png.h>

namespace dunecast {

namespace {

void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<OutputStream*>(png_get_io_ptr(png));
  if (!out->Write(data, length)) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// The caller says what failed; libpng's own words would only repeat it.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

// libpng reports errors with longjmp; this function holds no objects with destructors.
bool WriteRows(OutputStream* out, const PreviewImage& image) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, WriteToStream, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < image.height; ++row) {
    png_write_row(png, image.rgb.data() + static_cast<size_t>(row) * image.width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(OutputStream& out, const PreviewImage& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  return WriteRows(&out, image);
}

Status WritePngFile(const std::string& path, const PreviewImage& image) {
  OutputFile out;
  if (out.Create(path) && WritePng(out, image) && out.Commit()) return Ok();
  const std::string reason = out.FailureReason();
  if (reason.empty()) return Failure("could not write %s", path.c_str());
  return Failure("could not write %s: %s", path.c_str(), reason.c_str());
}

}  // namespace dunecast

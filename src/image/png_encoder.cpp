/*
 * Encodes an RgbImage as an 8-bit RGB, non-interlaced PNG through libpng. Fits first checks that
 * the buffer is exactly width times height times 3 bytes. WriteRows then feeds libpng one row at a
 * time, and libpng hands the compressed bytes to WriteToStream. Any failure inside libpng,
 * including a failed write, ends in QuietError's longjmp back to the setjmp in WriteRows, which
 * frees libpng's structures and returns false.
 */
#include "image/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace dunecast {

namespace {

// A false Write and a bad_alloc from the stream both become png_error, so the failure leaves
// through libpng's longjmp rather than as an exception crossing libpng's frames.
void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<OutputStream*>(png_get_io_ptr(png));
  bool written = false;
  try {
    written = out->Write(data, length);
  } catch (const std::bad_alloc&) {  // a MemoryOutput that cannot grow
  }
  if (!written) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// The caller says what failed; libpng's own words would only repeat it.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

// libpng reports errors with longjmp; this function holds no objects with destructors.
bool WriteRows(OutputStream* out, const RgbImage& image, const PngOptions& options) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero when a later libpng error longjmps back here; both structures are then
  // freed, just as when the info struct could not be made.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, WriteToStream, FlushNothing);
  // A negative level leaves libpng's default in place.
  if (options.compression_level >= 0) png_set_compression_level(png, options.compression_level);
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

// Guarantees that every row WriteRows reads, width times 3 bytes long, lies inside the buffer, and
// refuses an empty picture.
bool Fits(const RgbImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgb.size() == static_cast<size_t>(image.width) * image.height * 3;
}

}  // namespace

bool EncodePng(OutputStream& out, const RgbImage& image, const PngOptions& options) {
  return Fits(image) && WriteRows(&out, image, options);
}

Result<std::vector<uint8_t>> EncodePng(const RgbImage& image, const PngOptions& options) {
  if (!Fits(image)) {
    return Failure("cannot encode a %d x %d picture with %zu bytes as PNG", image.width,
                   image.height, image.rgb.size());
  }
  MemoryOutput out;
  if (!WriteRows(&out, image, options)) {
    return Failure("could not encode a %d x %d PNG picture", image.width, image.height);
  }
  return out.Bytes();
}

}  // namespace dunecast

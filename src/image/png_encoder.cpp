#include "image/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace dunecast {

namespace {

struct Sink {
  std::vector<uint8_t>* bytes;
  bool out_of_memory = false;
};

void Append(png_structp png, png_bytep data, png_size_t length) {
  Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
    png_error(png, "out of memory");
  }
}

void Flush(png_structp) {}

// libpng reports errors with longjmp; this function holds no objects with destructors.
bool EncodeRows(const RgbImage& image, const PngOptions& options, Sink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, Append, Flush);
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

}  // namespace

Result<std::vector<uint8_t>> EncodePng(const RgbImage& image, const PngOptions& options) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    return Failure("cannot encode a %d x %d picture with %zu bytes as PNG", image.width,
                   image.height, image.rgb.size());
  }
  std::vector<uint8_t> bytes;
  Sink sink{&bytes};
  if (!EncodeRows(image, options, &sink)) {
    return Failure(sink.out_of_memory ? "out of memory while encoding a %d x %d PNG picture"
                                      : "could not encode a %d x %d PNG picture",
                   image.width, image.height);
  }
  return bytes;
}

}  // namespace dunecast

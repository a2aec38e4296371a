/*
 * Turns a TGA file into elevation samples and then into a vertex grid: ReadTgaElevations decodes
 * pixels into a bottom-up, row-major float array, and ReadTgaGrid wraps it with x and y positions
 * derived from each sample's index. Reading checks the job before each row; failures come back as
 * refusals naming the record's path, or as the failure "cancelled".
 */
#include "specifier/tga_grid_reader.h"

#include "base/allocation.h"
#include "image/tga_image.h"
#include "specifier/specifier_refusals.h"

namespace dunecast {

Result<ElevationGrid> ReadTgaGrid(const ElevationFileRecord& record, const JobControl& job) {
  const std::shared_ptr<const SharedInput> file = SharedInput::Open(record.OpenPath);
  return ReadTgaGrid(record, file.get(), job);
}

Result<ElevationSamples> ReadTgaElevations(const ElevationFileRecord& record,
                                           const SharedInput* file, const JobControl& job) {
  TgaImage image;
  if (file == nullptr || !LoadTga(*file, image, job)) {
    // A stop request is tested first, so a cancelled load is reported as cancelled rather than as
    // a bad file.
    if (job.StopRequested()) return Failure("cancelled");
    // The header passed when the specifier was read; the pixel data did not.
    return Refusal(kTgaGridInvalid, record.Path.c_str());
  }
  ElevationSamples grid;
  grid.GridSpacing = 1.0f;
  grid.GridSide = image.Width();
  // GridSide is set from the width before the square test, which refuses any image whose sides
  // differ, such as 257 by 256.
  if (image.Width() != image.Height()) {
    return Refusal(kTgaGridNotSquare, record.Path.c_str());
  }
  const int32_t side = grid.GridSide;
  // Multiplied in size_t: a grid of side 257 holds 66049 samples.
  const size_t count = static_cast<size_t>(side) * static_cast<size_t>(side);
  // A failed allocation is refused as too large, naming the sample count.
  if (!TryGrow([&] { grid.Elevations.resize(count); })) {
    return Refusal(kGridTooLarge, static_cast<int>(count));
  }
  const bool sixteen_bit = image.PixelDepth() == 16;
  const size_t bytes_per_pixel = static_cast<size_t>(image.BytesPerPixel());
  for (int32_t row = 0; row < side; ++row) {
    if (job.StopRequested()) return Failure("cancelled");
    // The picture is held top-down; grid row 0 is its bottom row.
    const uint8_t* picture_row =
        image.Pixels.data() + static_cast<size_t>(side - 1 - row) * side * bytes_per_pixel;
    float* elevations = grid.Elevations.data() + static_cast<size_t>(row) * side;
    for (int32_t column = 0; column < side; ++column) {
      const uint8_t* pixel = picture_row + static_cast<size_t>(column) * bytes_per_pixel;
      // A 16-bit sample is its two bytes in little-endian order: 0x34 then 0x12 give 4660.
      // Multiplying by GridSpacing 1 keeps the raw value.
      const uint32_t value = sixteen_bit ? static_cast<uint32_t>(pixel[0] | (pixel[1] << 8))
                                         : pixel[1];  // green of red, green, blue
      elevations[column] = static_cast<float>(value) * grid.GridSpacing;
    }
  }
  return grid;
}

Result<ElevationGrid> ReadTgaGrid(const ElevationFileRecord& record, const SharedInput* file,
                                  const JobControl& job) {
  Result<ElevationSamples> samples = ReadTgaElevations(record, file, job);
  if (!samples) return samples.error();
  ElevationGrid grid;
  grid.GridSide = samples->GridSide;
  grid.GridSpacing = samples->GridSpacing;
  const int32_t side = grid.GridSide;
  if (!TryGrow([&] { grid.Vertices.resize(samples->Elevations.size()); })) {
    return Refusal(kGridTooLarge, static_cast<int>(samples->Elevations.size()));
  }
  for (size_t k = 0; k < grid.Vertices.size(); ++k) {
    VertexRecord& vertex = grid.Vertices[k];
    // The position comes from the row-major index: with side 257, k 258 gives x 1 and y 1, both
    // scaled by GridSpacing.
    vertex.x = static_cast<float>(static_cast<int32_t>(k) % side) * grid.GridSpacing;
    vertex.y = static_cast<float>(static_cast<int32_t>(k) / side) * grid.GridSpacing;
    vertex.z = samples->Elevations[k];
  }
  return grid;
}

}  // namespace dunecast

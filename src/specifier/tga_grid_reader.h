#pragma once
// 257 x 257 TGA images as elevation grids: each pixel is one sample (the green byte of a 24-bit
// pixel, the whole stored value of a 16-bit one), the bottom row of the picture the South edge.

#include "base/input_files.h"
#include "base/job_control.h"
#include "base/result.h"
#include "specifier/elevation_grid.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// Reads the image at the record's OpenPath into a grid with GridSpacing 1. A job asked to stop
// ends the reading with the failure "cancelled".
Result<ElevationGrid> ReadTgaGrid(const ElevationFileRecord& record, const JobControl& job = {});
// The same from |file|, the record's file as the build opened it (null: it did not open).
Result<ElevationGrid> ReadTgaGrid(const ElevationFileRecord& record, const SharedInput* file,
                                  const JobControl& job = {});

// The elevations alone, for a reader that needs nothing else (the build).
Result<ElevationSamples> ReadTgaElevations(const ElevationFileRecord& record,
                                           const SharedInput* file, const JobControl& job = {});

}  // namespace dunecast

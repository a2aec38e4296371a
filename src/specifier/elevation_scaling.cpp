/*
 * Turns a record's Base, or the build's ElevationAtEdge, into grid elevation units, and decides
 * which key to blame when scaling about that pivot leaves 32 bits. ToElevationUnits feeds
 * ElevationPivot, and CheckElevationScaling tests that pivot with ScalingFits.
 */
#include "specifier/elevation_scaling.h"

#include <cmath>

#include "format/scaled_elevation.h"
#include "specifier/specifier_refusals.h"

namespace dunecast {

int32_t ToElevationUnits(float value, float grid_spacing) {
  // For example, value 10 with spacing 1 gives (2560 + 0.5) / 1 = 2560.5, which truncates to 2560.
  const double units =
      std::trunc((static_cast<double>(value) * 256.0 + 0.5) / static_cast<double>(grid_spacing));
  // A NaN fails every comparison and so yields 0, while anything at or below -2^31 yields
  // INT32_MIN; writing that as -2147483647 - 1 keeps the literal within int.
  if (!(units > -2147483648.0)) return units < 0.0 ? -2147483647 - 1 : 0;
  if (units > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(units);
}

int32_t ElevationPivot(const TerrainSpec& spec, const ElevationFileRecord& record,
                       float grid_spacing) {
  // -1 is the parser's default for ElevationAtEdge, meaning that none was given.
  if (spec.ElevationAtEdge == -1.0f) {
    // The units pass through a float, as the base always has: beyond 2^24 they round.
    return TruncateToInt32(static_cast<float>(ToElevationUnits(record.Base, grid_spacing)));
  }
  return ToElevationUnits(spec.ElevationAtEdge, grid_spacing);
}

Status CheckElevationScaling(const TerrainSpec& spec, const ElevationFileRecord& record,
                             float grid_spacing, int number) {
  const float pivot = static_cast<float>(ElevationPivot(spec, record, grid_spacing));
  if (ScalingFits(pivot, record.VerticalMultiplier)) return Ok();
  const char* const reason = "its elevations leave the 32-bit range";
  // When the multiplier fails even about a pivot of 0, the multiplier alone is blamed; otherwise
  // the pivot's source is blamed, which is the edge elevation if one was given and the Base if
  // not.
  if (!ScalingFits(0.0f, record.VerticalMultiplier)) {
    return Refusal(kMultiplierBeyond32Bits, static_cast<double>(record.VerticalMultiplier), number,
                   reason);
  }
  if (spec.ElevationAtEdge != -1.0f) {
    return Refusal(kEdgeElevationBeyond32Bits, static_cast<double>(spec.ElevationAtEdge), number,
                   reason);
  }
  return Refusal(kBaseBeyond32Bits, static_cast<double>(record.Base), number, reason);
}

}  // namespace dunecast

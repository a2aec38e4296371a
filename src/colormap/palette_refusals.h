#pragma once
// The refusals of an 8-bit build's palette section, each naming the section and the .ter file.

#include "base/result.h"

namespace dunecast {

inline constexpr RefusalKind kPaletteFileSetTotalMissing{
    "palette-file-set-total-missing", "no TotalFileSets in section %s in file %s"};
inline constexpr RefusalKind kPaletteColorsInvalid{
    "palette-colors-invalid", "invalid NumberOfColors %d in section %s in file %s"};
// The number of the first FileSet_n key that is missing.
inline constexpr RefusalKind kPaletteFileSetMissing{
    "palette-file-set-missing", "cannot find FileSet_%d in section %s in file %s"};

// Every kind above, for what must cover them all (the hints).
inline constexpr const RefusalKind* kPaletteRefusals[] = {
    &kPaletteFileSetTotalMissing,
    &kPaletteColorsInvalid,
    &kPaletteFileSetMissing,
};

}  // namespace dunecast

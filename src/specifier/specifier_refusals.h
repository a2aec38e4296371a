/*
 * Declares each refusal as a RefusalKind that pairs a stable hyphenated identifier with a
 * printf-style message. Callers pass a kind and the message's values to Refusal, as
 * build_outputs.cpp and elevation_scaling.cpp do. The values therefore follow the placeholders in
 * order and type: a C string for %s, an int for %d and a double for %g. The kSpecifierRefusals
 * array at the end repeats every kind by address, so a new kind belongs both in its group and in
 * that array.
 */
#pragma once
// The refusals of a specifier and of the grids it names: the specifier read and validated,
// its files that would be the build's own log or output, the ASC and TGA grid readers and
// the scaling of their elevations. Each message's text lives here and nowhere else.

#include "base/result.h"

namespace dunecast {

// The specifier and the build's own files.
inline constexpr RefusalKind kSpecifierUnreadable{"specifier-unreadable", "could not open %s!"};
// Takes the specifier path, as CheckSpecifierIsNoBuildOutput passes it.
inline constexpr RefusalKind kSpecifierIsLog{"specifier-is-log",
                                             "refusing to build %s: it is the build's own log"};
// Takes the specifier path, then the .trn path derived from it.
inline constexpr RefusalKind kSpecifierIsOutput{
    "specifier-is-output", "refusing to build %s: the build's output %s would replace it"};
// Takes the specifier path, then the input's path as written, then the key that names it, such as
// ElevationFile_1 or a palette's sample label.
inline constexpr RefusalKind kInputIsLog{"input-is-log",
                                         "refusing to build %s: %s (%s) is the build's own log"};
// Takes the same three values as kInputIsLog, for an input that is the build's .trn.
inline constexpr RefusalKind kInputIsOutput{
    "input-is-output",
    "refusing to build %s: %s (%s) is the build's output, which would replace it"};

// The main section.
inline constexpr RefusalKind kTerrainTypeUnrecognized{
    "terrain-type-unrecognized", "unrecognized TerrainType %s in section %s in file %s"};
// Takes the section name, then the file.
inline constexpr RefusalKind kTextureFormatMissing{
    "texture-format-missing", "cannot find TextureFormat in section %s in file %s"};
// Takes the TextureFormat text as written, then the section and the file; an unmatched name leaves
// TextureFormat at 0 in the parser.
inline constexpr RefusalKind kTextureFormatUnrecognized{
    "texture-format-unrecognized", "unrecognized TextureFormat %s in section %s in file %s"};
// Takes no values, like the other kinds for totals that are not specified.
inline constexpr RefusalKind kElevationFileTotalMissing{"elevation-file-total-missing",
                                                        "TotalElevationFiles not specified"};
inline constexpr RefusalKind kTextureMapTotalMissing{"texture-map-total-missing",
                                                     "TotalTextureMapFiles not specified"};
inline constexpr RefusalKind kPlacementTotalMissing{"placement-total-missing",
                                                    "TotalTexturePlacements not specified"};
// Takes no values; the parser's default for both target sizes is 0.
inline constexpr RefusalKind kTargetWidthMissing{"target-width-missing",
                                                 "TotalTargetWidth not specified"};
inline constexpr RefusalKind kTargetBreadthMissing{"target-breadth-missing",
                                                   "TotalTargetBreadth not specified"};
// Takes text rather than a number, because GridResolutionText quotes the key as written and may
// hold no number at all.
inline constexpr RefusalKind kGridResolutionInvalid{"grid-resolution-invalid",
                                                    "invalid GridResolutionInFeet %s"};
// Takes the width as an int; the parser keeps TotalTargetWidth exactly as written.
inline constexpr RefusalKind kTargetWidthInvalid{"target-width-invalid",
                                                 "invalid TotalTargetWidth %d"};
// Takes the breadth as an int, in the same way.
inline constexpr RefusalKind kTargetBreadthInvalid{"target-breadth-invalid",
                                                   "invalid TotalTargetBreadth %d"};
// Takes no values; ElevationFormatName defaults to NONE.
inline constexpr RefusalKind kElevationFormatMissing{"elevation-format-missing",
                                                     "ElevationFormat not specified"};
// Takes the ElevationFormat text as written.
inline constexpr RefusalKind kElevationFormatInvalid{"elevation-format-invalid",
                                                     "invalid ElevationFormat %s"};
// A section count below 0: the key (TotalElevationFiles, ...) and its value.
inline constexpr RefusalKind kSectionTotalInvalid{"section-total-invalid", "invalid %s %d"};

// Elevation files and texture maps: the section of each, and the file it names.
inline constexpr RefusalKind kSectionNameMissing{"section-name-missing", "missing Name for %s"};
// Takes two strings, filled in order.
inline constexpr RefusalKind kFileUnopenable{"file-unopenable", "could not open %s (%s)"};
inline constexpr RefusalKind kAscFileInvalid{"asc-file-invalid", "%s is not a valid ASC file (%s)"};
// Takes two strings, like the ASC kind above.
inline constexpr RefusalKind kDemFileInvalid{"dem-file-invalid", "%s is not a valid DEM file (%s)"};
// Takes a single string; the required size and depth are fixed in the text.
inline constexpr RefusalKind kTgaGridInvalid{"tga-grid-invalid",
                                             "%s is not a 257*257 24 bit image"};
// Takes one string naming the grid.
inline constexpr RefusalKind kGridWidthMissing{"grid-width-missing", "Width not specified for %s"};
inline constexpr RefusalKind kGridBreadthMissing{"grid-breadth-missing",
                                                 "Breadth not specified for %s"};
// Takes the offending value as an int first, then a string naming the grid.
inline constexpr RefusalKind kGridWidthInvalid{"grid-width-invalid", "invalid Width %d for %s"};
inline constexpr RefusalKind kGridBreadthInvalid{"grid-breadth-invalid",
                                                 "invalid Breadth %d for %s"};
// Takes an int first and then a string, like the two BaseY and Width kinds around it.
inline constexpr RefusalKind kGridBaseXInvalid{"grid-base-x-invalid", "invalid BaseX %d for %s"};
inline constexpr RefusalKind kGridBaseYInvalid{"grid-base-y-invalid", "invalid BaseY %d for %s"};
// Takes a single string.
inline constexpr RefusalKind kMapNotSquare{"map-not-square", "%s is not a square texture map"};
inline constexpr RefusalKind kMapTgaInvalid{"map-tga-invalid", "%s is not a valid TGA file (%s)"};
// A missing CoverageInGrids or PixelsPerGrid keeps the parser's default of -1.
inline constexpr RefusalKind kMapCoverageMissing{"map-coverage-missing",
                                                 "CoverageInGrids not specified for %s"};
inline constexpr RefusalKind kMapPixelsPerGridMissing{"map-pixels-per-grid-missing",
                                                      "PixelsPerGrid not specified for %s"};
// Takes the coverage as an int first, then the map's string.
inline constexpr RefusalKind kMapCoverageInvalid{"map-coverage-invalid",
                                                 "invalid CoverageInGrids %d for %s"};
// Takes no values; NationalTerrain is set from the TerrainType name NATIONAL.
inline constexpr RefusalKind kNationalNeedsTwoMaps{"national-needs-two-maps",
                                                   "NATIONAL terrain needs two texture maps"};

// Texture placements.
inline constexpr RefusalKind kPlacementMapIdMissing{"placement-map-id-missing",
                                                    "MapId not specified for %s"};
// Carries no number, because every MapId below 0 is stored alike as -2.
inline constexpr RefusalKind kPlacementMapIdInvalid{"placement-map-id-invalid",
                                                    "invalid TextureMapId for %s"};
// A missing XIndex or YIndex keeps the parser's default of -1.
inline constexpr RefusalKind kPlacementXIndexMissing{"placement-x-index-missing",
                                                     "XIndex not specified for %s"};
inline constexpr RefusalKind kPlacementYIndexMissing{"placement-y-index-missing",
                                                     "YIndex not specified for %s"};
// Takes the index as an int first, then a string.
inline constexpr RefusalKind kPlacementXIndexInvalid{"placement-x-index-invalid",
                                                     "invalid TextureXIndex %d for %s"};
inline constexpr RefusalKind kPlacementYIndexInvalid{"placement-y-index-invalid",
                                                     "invalid TextureYIndex %d for %s"};
// An unmatched Transform name is stored as kUnknownCode, so no value is shown.
inline constexpr RefusalKind kPlacementTransformInvalid{"placement-transform-invalid",
                                                        "invalid Transform for %s"};

// Reading a grid: the path as the specifier names it.
inline constexpr RefusalKind kGridUnopenable{"grid-unopenable",
                                             "could not open %s while processing"};
// Takes only the path.
inline constexpr RefusalKind kAscVerticesMissing{"asc-vertices-missing",
                                                 "error attempting to find Vertices: in %s"};
// Takes only the path.
inline constexpr RefusalKind kAscCountUnreadable{"asc-count-unreadable",
                                                 "error attempting to read numVertices in %s"};
inline constexpr RefusalKind kAscNotSquare{"asc-not-square", "ASC grid is not square in %s"};
// Takes the vertex count as an int, not a path.
inline constexpr RefusalKind kGridTooLarge{"grid-too-large",
                                           "unable to allocate memory for %d vertices"};
inline constexpr RefusalKind kAscListMissing{"asc-list-missing",
                                             "error attempting to find list: in %s"};
// Takes the vertex's number as an int, then the path.
inline constexpr RefusalKind kAscVertexUnreadable{"asc-vertex-unreadable",
                                                  "error attempting to read Vertex %d in %s"};
// Takes only the path.
inline constexpr RefusalKind kAscSpacingInvalid{"asc-spacing-invalid",
                                                "invalid grid spacing in %s"};
inline constexpr RefusalKind kTgaGridNotSquare{"tga-grid-not-square",
                                               "TGA grid is not square (should be 257x257 in %s"};

// Scaling a grid's samples: the value, the elevation file's number and why.
inline constexpr RefusalKind kMultiplierBeyond32Bits{
    "multiplier-beyond-32-bits", "invalid VerticalMultiplier %g for ElevationFile_%d: %s"};
// Receives ElevationAtEdge widened to double for %g, then the record's number counted from 1, then
// the fixed reason text.
inline constexpr RefusalKind kEdgeElevationBeyond32Bits{
    "edge-elevation-beyond-32-bits", "invalid ElevationAtEdge %g for ElevationFile_%d: %s"};
// Takes the same three values as the two kinds above, with the record's Base as the number.
inline constexpr RefusalKind kBaseBeyond32Bits{"base-beyond-32-bits",
                                               "invalid Base %g for ElevationFile_%d: %s"};

// Every kind above, for what must cover them all (the hints).
inline constexpr const RefusalKind* kSpecifierRefusals[] = {
    &kSpecifierUnreadable,
    &kSpecifierIsLog,
    &kSpecifierIsOutput,
    &kInputIsLog,
    &kInputIsOutput,
    &kTerrainTypeUnrecognized,
    &kTextureFormatMissing,
    &kTextureFormatUnrecognized,
    &kElevationFileTotalMissing,
    &kTextureMapTotalMissing,
    &kPlacementTotalMissing,
    &kTargetWidthMissing,
    &kTargetBreadthMissing,
    &kGridResolutionInvalid,
    &kTargetWidthInvalid,
    &kTargetBreadthInvalid,
    &kElevationFormatMissing,
    &kElevationFormatInvalid,
    &kSectionTotalInvalid,
    &kSectionNameMissing,
    &kFileUnopenable,
    &kAscFileInvalid,
    &kDemFileInvalid,
    &kTgaGridInvalid,
    &kGridWidthMissing,
    &kGridBreadthMissing,
    &kGridWidthInvalid,
    &kGridBreadthInvalid,
    &kGridBaseXInvalid,
    &kGridBaseYInvalid,
    &kMapNotSquare,
    &kMapTgaInvalid,
    &kMapCoverageMissing,
    &kMapPixelsPerGridMissing,
    &kMapCoverageInvalid,
    &kNationalNeedsTwoMaps,
    &kPlacementMapIdMissing,
    &kPlacementMapIdInvalid,
    &kPlacementXIndexMissing,
    &kPlacementYIndexMissing,
    &kPlacementXIndexInvalid,
    &kPlacementYIndexInvalid,
    &kPlacementTransformInvalid,
    &kGridUnopenable,
    &kAscVerticesMissing,
    &kAscCountUnreadable,
    &kAscNotSquare,
    &kGridTooLarge,
    &kAscListMissing,
    &kAscVertexUnreadable,
    &kAscSpacingInvalid,
    &kTgaGridNotSquare,
    &kMultiplierBeyond32Bits,
    &kEdgeElevationBeyond32Bits,
    &kBaseBeyond32Bits,
};

}  // namespace dunecast

/*
 * Reads a .ter file, or text already read, into a validated TerrainSpec: both entry points report
 * the same status line and then hand the text to ParseAndValidate. Only ReadTerrainSpec touches
 * the disk; when the file cannot be read it refuses with the path and returns false with spec left
 * unassigned.
 */
#include "specifier/terrain_spec_reader.h"

#include <optional>

#include "base/file_io.h"
#include "specifier/specifier_refusals.h"

namespace dunecast {

namespace {

bool ParseAndValidate(Reporter& reporter, std::string_view text, const std::string& ter_path,
                      const std::string& ter_directory, const std::string& section,
                      TerrainSpec& spec) {
  // spec is overwritten before any check runs, so after a false return the caller still holds the
  // parsed values.
  spec = ParseTerrainSpec(Profile::Parse(text), ter_path, ter_directory, section);
  return ValidateTerrainSpec(reporter, spec);
}

}  // namespace

bool ReadTerrainSpec(Reporter& reporter, const std::string& ter_path,
                     const std::string& ter_directory, const std::string& section,
                     TerrainSpec& spec) {
  reporter.ReportStatus("Initializing TerrainBuilder");
  const Result<std::string> text = ReadFileText(ter_path);
  if (!text) {
    reporter.ReportError(Refusal(kSpecifierUnreadable, ter_path.c_str()));
    return false;
  }
  return ParseAndValidate(reporter, *text, ter_path, ter_directory, section, spec);
}

bool ReadTerrainSpecText(Reporter& reporter, std::string_view text, const std::string& ter_path,
                         const std::string& ter_directory, const std::string& section,
                         TerrainSpec& spec) {
  reporter.ReportStatus("Initializing TerrainBuilder");
  return ParseAndValidate(reporter, text, ter_path, ter_directory, section, spec);
}

}  // namespace dunecast

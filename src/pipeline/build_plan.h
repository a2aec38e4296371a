#pragma once
// One build's plan: the specifier read once, its inputs surveyed, what the build will need
// and the first refusal it will meet, with the step of the build that reports it. The build
// executes the plan; `dunecast check` makes the very same plan and explains it. A rule of the
// build is written once, here or in the stage it belongs to, and both read its outcome.
//
// The plan is made in two parts, in the build's own order: PlanBuild before anything is
// opened for writing (the specifier, its outputs, the palette section, the validation, the
// memory and output budget), then SurveyGrids where the build reads its grids (each grid
// read once and held for the tree, each record's scaling, the samples it will clamp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/input_files.h"
#include "base/job_control.h"
#include "base/reporter.h"
#include "base/result.h"
#include "pipeline/build_budget.h"
#include "pipeline/record_cache.h"
#include "specifier/terrain_spec.h"
#include "terrain/geometry_allocation.h"

namespace dunecast {

// The steps of a build at which a refusal is reported, in the order the build takes them.
enum class PlanStep {
  kNone,           // no refusal found
  kOwnOutput,      // the specifier is its own build's log or .trn (before the log is opened)
  kInputs,         // an input is the build's log or .trn (before the log is opened)
  kSpecifier,      // the specifier cannot be read ("could not open %s!")
  kTextureFormat,  // no TextureFormat key
  kPaletteBudget,  // an 8-bit build's largest sample beyond the memory limit
  kPalette,        // the palette section
  kValidation,     // the specifier's records and keys
  kBudget,         // the memory or the output size
  kGrids,          // a grid cannot be read
  kScaling,        // a record's elevations beyond 32 bits
};

// What builds remember of the grid files they have read, under a hash of the file's bytes and
// of what else its reading depends on: a grid remembered is surveyed without being decoded,
// and decoded only where its samples are placed on the tree.
class GridMemory {
 public:
  struct Grid {
    int32_t grid_side = 0;
    float grid_spacing = 0.0f;
    RecordKey samples;  // HashGridSamples of the decoded elevations
    bool no_sample_can_clamp = false;
  };
  virtual ~GridMemory() = default;
  virtual bool Recall(const RecordKey& file, Grid& grid) const = 0;
  virtual void Remember(const RecordKey& file, const Grid& grid) = 0;
};

struct PlanOptions {
  uint64_t memory_limit = 0;  // 0: the default budget
  // Count, where grids are surveyed, the samples the interpolation will clamp (a build
  // counts them while it interpolates).
  bool count_clamped = false;
  // Where grids are surveyed: grids remembered there are not decoded (null: every grid is).
  GridMemory* memory = nullptr;
};

// A grid as the plan holds it from reading until the tree is filled: its elevations alone,
// so that the grids of a large terrain and its Geometry blocks fit side by side.
struct HeldGrid {
  std::vector<float> elevations;
  int32_t grid_side = 0;
  float grid_spacing = 0.0f;
  // Surveyed with a grid memory: the hash of the samples, and for a grid the memory recalled,
  // that its samples are not held until DecodeRememberedGrid.
  bool surveyed_with_memory = false;
  RecordKey samples;
  bool remembered = false;
  bool no_sample_can_clamp = false;
};

// The hash of a grid's samples that its memory keeps.
RecordKey HashGridSamples(const HeldGrid& grid);

// The samples of one record's grid that the interpolation onto the target's vertices will
// take out of 0..65535.
struct ClampSurvey {
  bool measured = false;
  int64_t below = 0;
  int64_t above = 0;
  double lowest = 0.0;  // the least and greatest sample before clamping, in units
  double highest = 0.0;
};

struct PlannedRefusal {
  PlanStep step = PlanStep::kNone;
  int record = -1;  // the ElevationFile record (from 0) a scaling refusal is about
  // What the build reports at that step, in order: a check may find two (the log keeps the
  // first, the status line shows the last).
  std::vector<Error> errors;
};

struct BuildPlan {
  std::string ter_path;
  // Every file the build reads, opened once: the plan's survey opens them, the build's steps
  // read them from here.
  std::shared_ptr<InputFiles> inputs = std::make_shared<InputFiles>();
  // Null when the specifier cannot be read.
  std::optional<TerrainSpec> spec;
  // An 8-bit build's palette samples, as the specifier names them: listed once.
  std::vector<std::string> samples;
  uint64_t memory_limit = 0;
  BuildNeeds palette_needs;  // an 8-bit build's, checked before its samples are loaded
  BuildNeeds needs;          // the whole build's
  // Each record's grid (a record that names an earlier file shares its grid) and what the
  // survey found in it; filled by SurveyGrids.
  std::vector<HeldGrid> own_grids;
  std::vector<const HeldGrid*> grids;
  std::vector<ClampSurvey> clamped;
  bool grids_surveyed = false;
  PlannedRefusal refusal;

  bool Refused() const { return refusal.step != PlanStep::kNone; }
  bool RefusedAt(PlanStep step) const { return refusal.step == step; }
  // The first message the build reports; empty when nothing is refused.
  std::string FirstMessage() const;
  const HeldGrid& Grid(size_t record) const { return *grids[record]; }
  // Lets the grids go once they are on the tree.
  void ReleaseGrids();
  // Lets one grid go once no record is left to interpolate it.
  void ReleaseGrid(const HeldGrid& grid);
};

// A record's grid where the record places it on the target: what the interpolation and the
// clamp survey both walk.
PlacedGrid Placed(const TerrainSpec& spec, const ElevationFileRecord& record, const HeldGrid& grid);

// Decodes the samples of the remembered grid of |record| (nothing to do for another). Fails
// with the grid's refusal, or when the file no longer holds the samples remembered (it
// changed during the build).
Status DecodeRememberedGrid(BuildPlan& plan, size_t record, const JobControl& job = {});

// The samples of |record|'s grid that its interpolation will clamp, as the build counts them.
// A remembered grid that may clamp must be decoded first.
ClampSurvey SurveyClamps(const TerrainSpec& spec, const ElevationFileRecord& record,
                         const HeldGrid& grid);

// Everything the build decides before it opens anything for writing, in its order; stops at
// the first refusal.
BuildPlan PlanBuild(const std::string& ter_path, const PlanOptions& options = {});

// Reads each grid the build reads, as the build reads it ("Reading ASC grid ..." through
// |reporter|), checks each record's scaling and, when asked, counts the samples that will be
// clamped. False at a refusal (recorded in the plan, not reported) or when |job| is asked to
// stop. Only for a plan without a refusal.
bool SurveyGrids(BuildPlan& plan, const PlanOptions& options, Reporter& reporter,
                 const JobControl& job = {});

}  // namespace dunecast

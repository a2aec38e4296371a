// End to end: `dunecast export` writes every example terrain as glTF that the Khronos
// validator accepts, with the file's grids, extent and elevations, without cracks at any
// level of detail, and refuses bad input without leaving anything under the output name.

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/profile.h"
#include "e2e/shared_examples.h"
#include "inspect/gltf_export.h"
#include "support/dunecast_process.h"
#include "support/gltf_model.h"
#include "support/test_support.h"
#include "trn/trn_reader.h"

namespace dunecast {
namespace {

using testing::ReadBytes;
using testing::RunDunecast;
using testing::Values;

// Fixture for every export test: it builds the shared example terrains once per suite and gives
// each test a scratch directory for the files it writes.
class ExportTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so every test can read the built examples without
  // building them again.
  static void SetUpTestSuite() { testing::MakeSharedExamples(); }
  // A built example: "valley.trn".
  static std::string Example(const std::string& name) {
    // Every example is looked up under "a/" in the shared examples; the name passed in includes
    // its extension.
    return testing::SharedExample("a/" + name);
  }
  // Where a test writes.
  std::string Path(const std::string& name) const { return scratch_.File(name); }

  // gtest constructs the fixture anew for each test, so each test writes into its own scratch
  // directory.
  testing::TempDir scratch_;
};

// The Khronos validator, run through node from the pinned packages of web/: no errors, and
// (as the export aims for) no warnings either.
void ExpectValid(const std::vector<std::string>& models) {
  // The validator script comes first, then all models, so one node run checks every model passed
  // in.
  std::vector<std::string> args = {std::string(DUNECAST_WEB_TOOLS_DIR) + "/validate.mjs"};
  args.insert(args.end(), models.begin(), models.end());
  const testing::CommandResult result = testing::RunProgram("node", args);
  // A nonzero exit is reported together with both output streams.
  EXPECT_EQ(result.exit_status, 0)
      << result.out << result.err
      << "(the build installs the validator into web-tests/ of the build tree)";
  for (const std::string& model : models) {
    // Each model needs its own report line, beginning with its path, that shows zero errors and
    // zero warnings; a zero exit status alone would not prove this.
    EXPECT_NE(result.out.find(model + ": errors 0 warnings 0 "), std::string::npos) << result.out;
  }
}

std::optional<tinygltf::Model> Load(const std::string& path) {
  // Reads the whole file and parses it as binary glTF; the result is empty when LoadGlb rejects
  // the bytes.
  return testing::LoadGlb(ReadBytes(path));
}

// Every vertex of the model lies on a vertex of the terrain's leaves and has the elevation
// that one of the leaves holding it gives it, to within the rounding of a 32-bit float.
void ExpectElevationsOfTheFile(const tinygltf::Model& model, const TrnFile& file) {
  // The terrain's unit size, scaled by 0.3048, gives the metres per unit that every model
  // coordinate is measured in.
  const double metres_per_unit = file.terrain.unit_size * 0.3048;
  // A cell spans 256 units: with unit_size 1, that is 256 × 0.3048 = 78.0288 metres.
  const double metres_per_cell = 256 * metres_per_unit;
  std::unordered_map<int64_t, const TrnNode*> leaves;  // by row << 32 | column
  // The row goes in the high 32 bits and the column in the low ones; columns here are never
  // negative, so the OR cannot spill into the row.
  auto key = [](long column, long row) { return static_cast<int64_t>(row) << 32 | column; };
  for (const TrnNode& node : file.nodes) {
    // Only level-0 nodes are leaves; dividing a leaf's origin by 16 gives its column and row, e.g.
    // origin_x 48 → column 3.
    if (node.level == 0) leaves[key(node.origin_x / 16, node.origin_y / 16)] = &node;
  }
  // Counting checked vertices lets the final check fail a model with no vertices at all.
  size_t checked = 0;
  for (const tinygltf::Primitive& primitive : model.meshes.at(0).primitives) {
    // POSITION values come back flattened, three floats (x, y, z) per vertex.
    const std::vector<float> p = Values<float>(model, primitive.attributes.at("POSITION"));
    for (size_t i = 0; i < p.size(); i += 3) {
      // Snaps x to the nearest cell line; the assert below then requires it to lie exactly on that
      // line, within float rounding.
      const long x = std::lround(p[i] / metres_per_cell);
      // z is negated because rows run along negative z in the model, matching the bounds test
      // where z runs from minus the breadth up to 0.
      const long z = std::lround(-p[i + 2] / metres_per_cell);
      // An ASSERT here returns from this helper only; the calling test still records the failure.
      ASSERT_FLOAT_EQ(p[i], static_cast<float>(x * metres_per_cell));
      bool matched = false;
      std::vector<double> candidates;
      // A vertex on a leaf border belongs to up to four leaves. For x = 32 the columns are 2 and
      // 1: local column 0 in leaf 2 and 16 in leaf 1. For x = 33 both give 2, so the same leaf is
      // simply tried twice.
      for (const long column : {x / 16, (x - 1) / 16}) {
        for (const long row : {z / 16, (z - 1) / 16}) {
          const auto found = leaves.find(key(column, row));
          // Absent leaves are skipped, and local offsets are kept within the 17 vertices of a
          // leaf's row or column.
          if (found == leaves.end() || x - column * 16 > 16 || z - row * 16 > 16) continue;
          const TrnNode& leaf = *found->second;
          // Leaf vertices are stored row by row, 17 to a row, so local (x 3, z 2) is index 2 × 17
          // + 3 = 37.
          const TrnVertex& vertex = file.geometries.at(static_cast<size_t>(leaf.geometry_number))
                                        .vertices[(z - row * 16) * 17 + (x - column * 16)];
          // Scales the stored elevation about the leaf's base, truncates toward zero, then
          // converts to metres. For example, elevation 110, base 100 and multiplier 2 give
          // trunc(10 × 2 + 100) = 120 units.
          const double expected =
              std::trunc((vertex.elevation - double{leaf.base}) * leaf.vertical_multiplier +
                         leaf.base) *
              metres_per_unit;
          // The candidates are kept only for the failure message.
          candidates.push_back(expected);
          // The tolerance is relative, 2⁻²³ of the value, covering float rounding, plus 1e-9 so an
          // expected 0 still matches. Matching any one leaf is enough, since neighbouring leaves
          // may give a shared border vertex different heights.
          matched |= std::fabs(p[i + 1] - expected) <= std::fabs(expected) * 0x1p-23 + 1e-9;
        }
      }
      // Stops at the first unmatched vertex, printing every height the surrounding leaves would
      // allow.
      ASSERT_TRUE(matched) << "elevation " << p[i + 1] << " at cell " << x << ", " << z
                           << "; the leaves have " << ::testing::PrintToString(candidates);
      ++checked;
    }
  }
  // Fails a model that had no vertices to check.
  EXPECT_GT(checked, 0u);
}

// One test per example, so that they run side by side.
class ExampleExportTest : public ExportTest, public ::testing::WithParamInterface<const char*> {};

// For one example: the default export's vertex count, x/z extent and y range must follow from the
// .trn and .ter, every height must match a leaf, and the model must be watertight and validate.
TEST_P(ExampleExportTest, ExportsValidWithItsGridsExtentAndElevations) {
  const std::string name = GetParam();
  const std::string glb = Path(name + ".glb");
  // The export runs as a separate process, so its exit status and stderr are what a user would
  // see.
  const auto exported = RunDunecast({"export", Example(name + ".trn"), "-o", glb});
  ASSERT_EQ(exported.exit_status, 0) << exported.err;

  // The same .trn is read in-process to work out what the export should contain.
  const Result<TrnFile> read = ReadTrnFile(Example(name + ".trn"));
  ASSERT_TRUE(read.ok());
  const std::optional<tinygltf::Model> model = Load(glb);
  ASSERT_TRUE(model.has_value());
  size_t leaves = 0, vertices = 0;
  for (const TrnNode& node : read->nodes) leaves += node.level == 0 ? 1 : 0;
  // The bounds start at ±1e300 so that the first primitive's min and max replace them.
  std::array<double, 3> low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
  for (const tinygltf::Primitive& primitive : model->meshes.at(0).primitives) {
    // The POSITION accessor's own min and max are used, so the bounds it declares are what get
    // checked.
    const tinygltf::Accessor& position = model->accessors[primitive.attributes.at("POSITION")];
    vertices += position.count;
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], position.minValues[axis]);
      high[axis] = std::max(high[axis], position.maxValues[axis]);
    }
  }
  // 289 = 17 × 17: the default export keeps each leaf's whole grid, with border vertices repeated
  // in every leaf that holds them.
  EXPECT_EQ(vertices, leaves * 289);
  // The .ter file gives the target width and breadth in cells, which fix the expected x and z
  // extents.
  const Profile ter = Profile::Load(Example(name + ".ter"));
  const double metres_per_unit = read->terrain.unit_size * 0.3048;
  const double cell = 256 * metres_per_unit;
  // x runs from 0 to the width in metres, and z from minus the breadth up to 0.
  EXPECT_FLOAT_EQ(low[0], 0.0f);
  EXPECT_FLOAT_EQ(high[0], ter.GetInt("ElevationData", "TotalTargetWidth", 0) * cell);
  EXPECT_FLOAT_EQ(low[2], -ter.GetInt("ElevationData", "TotalTargetBreadth", 0) * cell);
  EXPECT_FLOAT_EQ(high[2], 0.0f);
  // The leaves' range: a coarse grid reaching beyond the target holds other values.
  double lowest = 1e300, highest = -1e300;
  // Only leaves are scanned, since only they reach the exported mesh.
  for (const TrnNode& node : read->nodes) {
    if (node.level != 0) continue;
    for (const TrnVertex& v : read->geometries[node.geometry_number].vertices) {
      const double scaled =
          std::trunc((v.elevation - double{node.base}) * node.vertical_multiplier + node.base);
      lowest = std::min(lowest, scaled);
      highest = std::max(highest, scaled);
    }
  }
  // The y bounds must equal the leaves' scaled extremes converted to metres.
  EXPECT_FLOAT_EQ(low[1], lowest * metres_per_unit);
  EXPECT_FLOAT_EQ(high[1], highest * metres_per_unit);
  ExpectElevationsOfTheFile(*model, *read);
  // Passes the x extent and the positive z extent, i.e. the width and breadth the mesh must cover
  // without gaps.
  testing::ExpectWatertight(*model, high[0], -low[2]);
  ExpectValid({glb});
}

// The streamed export against the whole-mesh writer it replaced, kept here as the reference:
// the same bytes for every example, at the leaves and their parents, with and without an
// error allowed, as .glb and as .gltf with its .bin.
TEST_P(ExampleExportTest, StreamedBytesAreTheWholeMeshWritersBytes) {
  // Exports each case with the CLI and writes the same mesh in-process with WriteGltf, then
  // compares the output byte for byte.
  const std::string name = GetParam();
  const std::string trn = Example(name + ".trn");
  const Result<TrnFile> read = ReadTrnFile(trn);
  ASSERT_TRUE(read.ok());
  // Writing a placeholder creates both directories, because export fails when the output directory
  // is missing.
  scratch_.Write("streamed/.keep", "");
  scratch_.Write("whole/.keep", "");
  // The generator string is taken from the first streamed model and passed to WriteGltf, so the
  // asset fields agree.
  std::string generator;
  struct Case {
    int level;
    std::string max_error;
    std::string extension;
  };
  // Each level with and without an error allowed, each setting once as .glb and once as .gltf.
  for (const Case& c : {Case{0, "0", ".glb"}, Case{0, "2.5", ".gltf"}, Case{1, "0", ".gltf"},
                        Case{1, "2.5", ".glb"}}) {
    // The tag names each output pair, e.g. "hills-1-2.5".
    const std::string tag = name + "-" + std::to_string(c.level) + "-" + c.max_error;
    SCOPED_TRACE(tag + c.extension);
    // The in-process mesh uses the same level and error as the CLI run; std::stod turns "2.5" into
    // 2.5.
    const Result<TerrainMesh> mesh = BuildTerrainMesh(*read, {c.level, std::stod(c.max_error)});
    const std::string streamed = Path("streamed/" + tag + c.extension);
    const std::string whole = Path("whole/" + tag + c.extension);
    const auto exported = RunDunecast({"export", "-q", trn, "-o", streamed, "--level",
                                       std::to_string(c.level), "--max-error", c.max_error});
    // When the mesh cannot be built, the CLI must exit with 1 and print the same message; there
    // are no bytes to compare.
    if (!mesh) {
      EXPECT_EQ(exported.exit_status, 1);
      EXPECT_NE(exported.err.find(mesh.message()), std::string::npos) << exported.err;
      continue;
    }
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    // The first case in the list is a .glb, which is what Load parses.
    if (generator.empty()) generator = Load(streamed).value().asset.generator;
    // The name, the source file name and the generator go into the written model.
    ASSERT_TRUE(WriteGltf(*mesh, {name, name + ".trn", generator}, whole).ok());
    EXPECT_TRUE(ReadBytes(streamed) == ReadBytes(whole));
    // A .gltf keeps its binary data in a side file named after the tag with .bin, so that file
    // must match too.
    if (c.extension == ".gltf") {
      EXPECT_TRUE(ReadBytes(Path("streamed/" + tag + ".bin")) ==
                  ReadBytes(Path("whole/" + tag + ".bin")));
    }
  }
}

// One test per example name, with the name itself as the test's suffix.
INSTANTIATE_TEST_SUITE_P(EveryExample, ExampleExportTest,
                         ::testing::ValuesIn(testing::kExampleNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A compressed model's JSON and binary buffer.
struct CompressedModel {
  // The model's glTF JSON.
  nlohmann::json json;
  // The binary buffer: the BIN chunk of a .glb, or the side .bin of a .gltf.
  std::vector<uint8_t> buffer;
};

CompressedModel ReadCompressed(const std::string& path) {
  CompressedModel model;
  const std::vector<uint8_t> bytes = ReadBytes(path);
  // Any path not ending in .glb is taken as .gltf; dropping its five-character extension gives the
  // .bin name.
  if (!path.ends_with(".glb")) {
    model.json = nlohmann::json::parse(bytes.begin(), bytes.end());
    model.buffer = ReadBytes(path.substr(0, path.size() - 5) + ".bin");
    return model;
  }
  auto word = [&](size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  // In a GLB, the 12-byte header is followed by the JSON chunk's length at byte 12 and its type at
  // 16, so the JSON starts at 20.
  const uint32_t json_length = word(12);
  model.json = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + json_length);
  // The BIN chunk's own 8-byte length and type come right after the JSON, so its data starts at 28
  // + json_length.
  model.buffer.assign(bytes.begin() + 28 + json_length, bytes.end());
  return model;
}

// The elements of an accessor's view as meshoptimizer's decoder gives them back.
std::vector<uint8_t> DecodeView(const CompressedModel& model, int accessor) {
  // Follows accessor → bufferView, then reads the compressed layout from the view's
  // EXT_meshopt_compression extension.
  const nlohmann::json& view =
      model.json["bufferViews"][model.json["accessors"][accessor]["bufferView"].get<int>()];
  const nlohmann::json& meshopt = view["extensions"]["EXT_meshopt_compression"];
  // The view's own buffer is expected to be 1 and the compressed data to live in buffer 0.
  EXPECT_EQ(view["buffer"], 1);  // the fallback, which holds nothing
  EXPECT_EQ(meshopt["buffer"], 0);
  const size_t count = meshopt["count"], stride = meshopt["byteStride"];
  const size_t offset = meshopt["byteOffset"], length = meshopt["byteLength"];
  // The compressed range must lie within the buffer read from the file.
  EXPECT_LE(offset + length, model.buffer.size());
  // The decoders write count × stride bytes, so the output is sized to that.
  std::vector<uint8_t> decoded(count * stride);
  const uint8_t* source = model.buffer.data() + offset;
  // Index streams (mode TRIANGLES) and attribute streams use different meshoptimizer decoders;
  // both return 0 on success.
  const int status =
      meshopt["mode"] == "TRIANGLES"
          ? meshopt_decodeIndexBuffer(decoded.data(), count, stride, source, length)
          : meshopt_decodeVertexBuffer(decoded.data(), count, stride, source, length);
  EXPECT_EQ(status, 0);
  // Octahedral-filtered normals are unpacked in place after decoding; a view with no filter is
  // treated as "NONE".
  if (meshopt.value("filter", "NONE") == "OCTAHEDRAL") {
    meshopt_decodeFilterOct(decoded.data(), count, stride);
  }
  return decoded;
}

// --compress: the validator takes the model (.glb, and .gltf with its .bin), and meshoptimizer's
// decoder gives back the whole mesh's positions within half a quantization step, its normals
// within the 8-bit encoding's reach, its texture coordinates and its indices.
TEST_F(ExportTest, CompressedDecodesToTheMeshWithinItsSteps) {
  // One example per case, with the error allowed and an output name whose extension picks .glb or
  // .gltf.
  struct Case {
    const char* example;
    const char* max_error;
    const char* output;
  };
  scratch_.Write("compressed/.keep", "");
  for (const Case& c : {Case{"hills", "0", "hills.glb"}, Case{"track8", "2.5", "track8.gltf"},
                        Case{"paged565", "0", "paged565.glb"}}) {
    SCOPED_TRACE(c.output);
    const std::string trn = Example(std::string(c.example) + ".trn");
    const std::string output = Path(std::string("compressed/") + c.output);
    const auto exported =
        RunDunecast({"export", "-q", "--compress", trn, "-o", output, "--max-error", c.max_error});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    ExpectValid({output});
    const Result<TrnFile> read = ReadTrnFile(trn);
    ASSERT_TRUE(read.ok());
    // Level 0 with the case's error: the same mesh the CLI compressed, decoded here for
    // comparison.
    const Result<TerrainMesh> mesh = BuildTerrainMesh(*read, {0, std::stod(c.max_error)});
    ASSERT_TRUE(mesh.ok());

    const CompressedModel model = ReadCompressed(output);
    const nlohmann::json& node = model.json["nodes"][0];
    // The node's scale is the quantization step, the same on all three axes; a position is
    // translation + q × step.
    const double step = node["scale"][0];
    EXPECT_EQ(node["scale"][1], step);
    EXPECT_EQ(node["scale"][2], step);
    EXPECT_GT(step, 0);
    const nlohmann::json& primitives = model.json["meshes"][0]["primitives"];
    ASSERT_EQ(primitives.size(), mesh->primitives.size());
    double worst_position = 0, worst_normal = 0, worst_texcoord = 0;
    for (size_t p = 0; p < primitives.size(); ++p) {
      const MeshPrimitive& expected = mesh->primitives[p];
      const nlohmann::json& attributes = primitives[p]["attributes"];
      const size_t count = expected.vertex_count();
      const std::vector<uint8_t> positions = DecodeView(model, attributes["POSITION"]);
      const std::vector<uint8_t> normals = DecodeView(model, attributes["NORMAL"]);
      // Each position takes 8 bytes, three uint16 values and a fourth unused; each normal takes 4
      // bytes, three int8 values and a fourth.
      ASSERT_EQ(positions.size(), count * 8);
      ASSERT_EQ(normals.size(), count * 4);
      for (size_t v = 0; v < count; ++v) {
        for (size_t axis = 0; axis < 3; ++axis) {
          uint16_t q;
          std::memcpy(&q, &positions[v * 8 + axis * 2], 2);
          const double metres = node["translation"][axis].get<double>() + q * step;
          // The error is measured in steps, so the bound below does not depend on the terrain's
          // size.
          worst_position =
              std::max(worst_position, std::fabs(metres - expected.positions[v * 3 + axis]) / step);
          // The normal's int8 is read as a signed value over 127, e.g. 127 → 1.0 and -64 → about
          // -0.504.
          const double normal = static_cast<int8_t>(normals[v * 4 + axis]) / 127.0;
          worst_normal = std::max(worst_normal, std::fabs(normal - expected.normals[v * 3 + axis]));
        }
      }
      // A primitive with an image carries two uint16 texture coordinates per vertex; one without
      // carries colours, which must decode to exactly the same bytes.
      if (expected.image >= 0) {
        const std::vector<uint8_t> texcoords = DecodeView(model, attributes["TEXCOORD_0"]);
        ASSERT_EQ(texcoords.size(), count * 4);
        for (size_t i = 0; i < count * 2; ++i) {
          uint16_t q;
          std::memcpy(&q, &texcoords[i * 2], 2);
          worst_texcoord = std::max(worst_texcoord, std::fabs(q / 65535.0 - expected.texcoords[i]));
        }
      } else {
        EXPECT_TRUE(DecodeView(model, attributes["COLOR_0"]) == expected.colors);
      }
      const std::vector<uint8_t> indices = DecodeView(model, primitives[p]["indices"]);
      ASSERT_EQ(indices.size(), expected.indices.size() * 2);
      // The codec may turn a triangle's corners round, keeping their winding.
      auto turned = [](std::array<uint16_t, 3> t) {
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        return t;
      };
      size_t differing = 0;
      for (size_t i = 0; i < expected.indices.size(); i += 3) {
        std::array<uint16_t, 3> triangle;
        std::memcpy(triangle.data(), &indices[i * 2], 6);
        differing += turned(triangle) != turned({expected.indices[i], expected.indices[i + 1],
                                                 expected.indices[i + 2]});
      }
      EXPECT_EQ(differing, 0u);
    }
    // Half a step, and what a 32-bit position rounds away.
    EXPECT_LE(worst_position, 0.5 + 1e-3);
    EXPECT_LE(worst_normal, 0.02);
    EXPECT_LE(worst_texcoord, 1.0 / 65535);
  }
}

// With hills, a larger error or a coarser level must give fewer vertices while staying watertight
// and valid, and level-0 heights must stay those of the leaves.
TEST_F(ExportTest, ErrorsAndLevelsSimplifyWithoutCracks) {
  const std::string trn = Example("hills.trn");
  const Result<TrnFile> read = ReadTrnFile(trn);
  ASSERT_TRUE(read.ok());
  // The extent is 512 cells of 256 units each, in metres, and is used for both x and z.
  const double extent = 512 * 256 * read->terrain.unit_size * 0.3048;
  struct Case {
    const char* level;
    const char* max_error;
    const char* output;
  };
  // Starting at SIZE_MAX lets the first case pass the fewer-vertices check.
  size_t previous = SIZE_MAX;
  for (const Case& c :
       {Case{"0", "0", "hills0.glb"}, Case{"0", "0.5", "hills1.glb"}, Case{"0", "3", "hills2.gltf"},
        Case{"1", "0", "hills3.glb"}, Case{"1", "20", "hills4.glb"}}) {
    SCOPED_TRACE(c.output);
    const std::string output = Path(c.output);
    const auto exported =
        RunDunecast({"export", trn, "-o", output, "--level", c.level, "--max-error", c.max_error});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    ExpectValid({output});
    std::optional<tinygltf::Model> model;
    // Load parses only binary glTF, so the .gltf case uses tinygltf's text loader and first checks
    // that its side buffer exists.
    if (std::string(c.output).ends_with(".gltf")) {
      EXPECT_TRUE(testing::Exists(Path("hills2.bin")));
      tinygltf::TinyGLTF loader;
      model.emplace();
      std::string error, warning;
      ASSERT_TRUE(loader.LoadASCIIFromFile(&*model, &error, &warning, output)) << error;
    } else {
      model = Load(output);
    }
    ASSERT_TRUE(model.has_value());
    size_t vertices = 0;
    for (const auto& primitive : model->meshes.at(0).primitives) {
      vertices += model->accessors[primitive.attributes.at("POSITION")].count;
    }
    // previous is updated only at level 0, so both level-1 cases are compared with hills2 (level
    // 0, error 3), not with each other.
    EXPECT_LT(vertices, previous);
    previous = std::string(c.level) == "0" ? vertices : previous;
    if (std::string(c.level) == "1" && std::string(c.max_error) == "0") {
      // Level 1 with no error allowed gives 4 × 289 vertices.
      EXPECT_EQ(vertices, 4u * 289u);
    }
    testing::ExpectWatertight(*model, extent, extent);
    // Only level-0 vertices lie on leaf vertices, so heights are checked only there.
    if (std::string(c.level) == "0") ExpectElevationsOfTheFile(*model, *read);
    // stderr must name the level that was exported.
    EXPECT_NE(exported.err.find("level " + std::string(c.level)), std::string::npos);
  }
}

TEST_F(ExportTest, BadInputFailsWithAMessageAndLeavesNothing) {
  const std::string trn = Example("valley.trn");
  std::vector<uint8_t> corrupt = ReadBytes(trn);
  // Cutting the file to half its length is what the "truncated file" case expects.
  corrupt.resize(corrupt.size() / 2);
  const std::string corrupt_trn = scratch_.WriteBytes("bad/corrupt.trn", corrupt);
  // A geometry whose packed stream does not decode: the structure reads, so the streamed
  // export only finds it when it decodes the record, and must still say what a whole read says.
  std::vector<uint8_t> broken = ReadBytes(trn);
  // Overwrites 64 bytes a quarter of the way in with 0xFF.
  std::fill_n(broken.begin() + static_cast<std::ptrdiff_t>(broken.size() / 4), 64, 0xFF);
  const std::string broken_trn = scratch_.WriteBytes("broken_geometry.trn", broken);
  // The full read must fail while a read without geometry decoding succeeds, so the damage lies in
  // a geometry's packed stream.
  const Result<TrnFile> broken_read = ReadTrnFile(broken_trn);
  ASSERT_FALSE(broken_read.ok());
  TrnReadOptions located;
  located.decode_geometries = false;
  ASSERT_TRUE(ReadTrnFile(broken_trn, located).ok());
  const std::vector<uint8_t> valley = ReadBytes(trn);
  // A terrain whose name is that of a .gltf's side buffer.
  const std::string bin_trn = scratch_.WriteBytes("bad/terrain.bin", valley);
  const std::string out = Path("bad/out.glb");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
    // When nonzero, the export runs with its output file size capped at this many bytes.
    uint64_t file_size_limit = 0;  // as on a disk that fills up
  };
  for (const Case& c : std::vector<Case>{
           {"corrupt file", {"export", corrupt_trn, "-o", out}, 1, "truncated file"},
           {"corrupt geometry", {"export", broken_trn, "-o", out}, 1, broken_read.message()},
           {"missing level",
            {"export", trn, "-o", out, "--level", "3"},
            1,
            "no level 3: the tree's levels run from 0 to 1"},
           {"over the input", {"export", trn, "-o", trn}, 1, "is the terrain file itself"},
           {"side buffer over the input",
            {"export", bin_trn, "-o", Path("bad/terrain.gltf")},
            1,
            "is the terrain file itself"},
           {"missing directory",
            {"export", trn, "-o", Path("none/out.glb")},
            1,
            "could not write " + Path("none/out.glb") + ": No such file or directory"},
           {"full disk", {"export", trn, "-o", out}, 1, "could not write " + out, 4096},
           {"full disk under the side buffer",
            {"export", trn, "-o", Path("bad/out.gltf")},
            1,
            "could not write " + Path("bad/out.bin") + ": File too large",
            4096},
           {"view of a corrupt file",
            {"view", corrupt_trn, "-o", Path("bad/out.html")},
            1,
            "truncated file"},
           {"view of a missing level",
            {"view", trn, "-o", Path("bad/out.html"), "--level", "4"},
            1,
            "no level 4"},
           {"view over the input", {"view", trn, "-o", trn}, 1, "is the terrain file itself"},
           {"negative error", {"export", trn, "-o", out, "--max-error", "-1"}, 2, ""},
           {"negative level", {"export", trn, "-o", out, "--level", "-1"}, 2, ""}}) {
    SCOPED_TRACE(c.name);
    testing::RunOptions options;
    options.file_size_limit = c.file_size_limit;
    const auto result = RunDunecast(c.args, options);
    // Status 1 is a failure reported by the command; 2 is a rejected argument, whose message is
    // not checked.
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    if (c.status == 1) {
      // rfind at position 0 checks a prefix: stderr must begin with "dunecast <command>: ".
      EXPECT_EQ(result.err.rfind("dunecast " + c.args[0] + ": ", 0), 0u) << result.err;
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // After every case, bad/ holds only the two inputs: no .glb, .gltf, .bin or .html is left
    // behind, even partly written.
    EXPECT_EQ(testing::ListDirectory(Path("bad")),
              (std::vector<std::string>{"corrupt.trn", "terrain.bin"}));
    // Both inputs must be unchanged, including in the cases that name them as the output.
    EXPECT_EQ(ReadBytes(trn), valley);
    EXPECT_EQ(ReadBytes(bin_trn), valley);
  }
}

}  // namespace
}  // namespace dunecast

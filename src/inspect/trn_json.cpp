// The JSON report of a TrnFile. Every value is made and escaped by nlohmann-json; bytes of a
// path or text that are not UTF-8 are replaced by U+FFFD, so the output always parses. Floats
// are the file's 32-bit values, written as the shortest text that reads back to them. The
// geometries and nodes are written one element at a time: a terrain of 65,793 of each stays
// within the memory of one element beside the file itself.

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/allocation.h"
#include "base/format.h"
#include "base/sha256.h"
#include "format/little_endian.h"
#include "inspect/trn_report.h"

namespace dunecast {

namespace {

// Members in the order they are added; floats as the file stores them.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, int64_t,
                                  uint64_t, float>;

std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A byte array as its length and digest.
Json Digest(std::span<const uint8_t> bytes) {
  // Hashing the bytes lets two reports be compared without writing the bytes themselves into the
  // JSON.
  return Json{{"length", bytes.size()}, {"sha256", Sha256Hex(bytes)}};
}

// The top-level object, written member by member.
class ObjectWriter {
 public:
  // The brace is opened at once and closed only by End, so End must be the last call. out_ refers
  // to the caller's string, which must outlive the writer.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

  void Member(std::string_view key, const Json& value) {
    Key(key);
    out_ += Dump(value);
  }
  // An array made one element at a time.
  void Array(std::string_view key, size_t count, const std::function<Json(size_t)>& element) {
    // Each element is built by the callback, dumped and dropped before the next is built, so only
    // one element's Json is alive at a time.
    Key(key);
    out_ += '[';
    for (size_t i = 0; i < count; ++i) {
      // A comma goes before every element except the first. A count of zero writes "[]".
      if (i > 0) out_ += ',';
      out_ += Dump(element(i));
    }
    out_ += ']';
  }
  void End() { out_ += "}\n"; }

 private:
  // first_ tracks whether a comma is needed, so members may be added in any number and order
  // between the constructor and End.
  void Key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    // The key goes through Dump like any string, so it is quoted and escaped. For example, the key
    // geometries becomes "geometries" followed by a colon.
    out_ += Dump(Json(std::string(key)));
    out_ += ':';
  }

  std::string& out_;
  bool first_ = true;
};

Json Summary(const TrnFile& file) {
  // The counts come from ComputeTrnFigures. Only node_count and geometry_count are read directly
  // from the vectors.
  const TrnFigures f = ComputeTrnFigures(file);
  return {
      {"terrain_type", TerrainTypeName(file.terrain.terrain_type, file.texture.national == 1)},
      {"target_width", f.target_width},
      {"target_breadth", f.target_breadth},
      {"levels", f.levels},
      {"node_count", file.nodes.size()},
      {"interior_nodes", f.interior_nodes},
      {"leaves", f.leaves},
      {"nodes_without_geometry", f.nodes_without_geometry},
      {"nodes_sharing_geometry", f.nodes_sharing_geometry},
      {"geometry_count", file.geometries.size()},
      {"nodes_with_pixels", f.nodes_with_pixels},
      {"pixel_bytes", f.pixel_bytes},
      {"packed_stored_bytes", f.packed_stored_bytes},
      {"unpacked_bytes", f.unpacked_bytes},
  };
}

Json Header(const TrnHeader& header) {
  // Each of the four magic bytes becomes two lowercase hex digits. For example, bytes 0x01 0xab
  // 0x00 0xff give "01ab00ff".
  return {{"magic", Format("%02x%02x%02x%02x", header.magic[0], header.magic[1], header.magic[2],
                           header.magic[3])},
          {"version", header.version},
          {"palette_flag", header.palette_flag}};
}

Json Palette(const TrnFile& file) {
  // A file without a palette block gets a JSON null rather than an empty object.
  if (!file.palette) return nullptr;
  const PaletteBlock& p = *file.palette;
  Json palette = {{"position", p.position},
                  {"end", p.end},
                  {"first_index", p.first_index},
                  {"color_count", p.color_count},
                  {"packed", p.packed_flag}};
  // The three tables share one set of fields, so one loop writes them. The pointers refer into p
  // and stay valid while file does.
  const std::pair<const char*, const PaletteTable*> tables[] = {
      {"colors", &p.colors}, {"lookup555", &p.lookup555}, {"lookup565", &p.lookup565}};
  for (const auto& [name, table] : tables) {
    // stored_length is the table's length in the file, while length is the size of its bytes as
    // held in memory. The two can differ when packed is set.
    palette[name] = {{"position", table->stored.position},
                     {"stored_length", table->stored.length},
                     {"packed", table->packed},
                     {"length_was_size", table->length_was_size},
                     {"length", table->bytes.size()},
                     {"sha256", Sha256Hex(table->bytes)}};
  }
  // Only the colour table is also written out in full, as an array of byte values. The two lookup
  // tables appear only as digests.
  palette["color_values"] = p.colors.bytes;
  return palette;
}

Json Terrain(const TerrainWords& terrain) {
  return {{"position", terrain.position},
          {"terrain_type", terrain.terrain_type},
          {"unit_size", terrain.unit_size},
          {"geometry_count", terrain.geometry_count},
          {"geometry_offsets", terrain.geometry_offsets}};
}

// The three sections of a geometry record as they are unpacked.
std::array<std::vector<uint8_t>, 3> SectionBytes(const GeometryRecord& record) {
  // Each delta_index and delta_order entry becomes 2 bytes. Each vertex becomes 1+1+2+4+4+4 = 16
  // bytes, so 289 vertices give 4,624 bytes in the third section.
  std::array<std::vector<uint8_t>, 3> sections;
  for (uint16_t v : record.delta_index) AppendU16(sections[0], v);
  for (uint16_t v : record.delta_order) AppendU16(sections[1], v);
  for (const TrnVertex& vertex : record.vertices) {
    sections[2].push_back(vertex.reserved);
    sections[2].push_back(vertex.delta_code);
    AppendU16(sections[2], vertex.elevation);
    AppendF32(sections[2], vertex.normal_x);
    AppendF32(sections[2], vertex.normal_y);
    AppendF32(sections[2], vertex.normal_z);
  }
  return sections;
}

// With full set, the decoded arrays are written. Otherwise the report carries only the length and
// SHA-256 of each section rebuilt by SectionBytes.
Json Geometry(const GeometryRecord& record, bool full) {
  Json geometry = {{"position", record.position}, {"end", record.end}};
  Json sections = Json::array();
  for (const GeometrySection& section : record.sections) {
    sections.push_back({{"position", section.position},
                        {"stored_length", section.stored_length},
                        {"unpacked_length", section.unpacked_length},
                        {"packed", section.packed}});
  }
  geometry["sections"] = std::move(sections);
  if (full) {
    geometry["delta_index"] = record.delta_index;
    geometry["delta_order"] = record.delta_order;
    Json vertices = Json::array();
    for (const TrnVertex& vertex : record.vertices) {
      // Each vertex is a six-element array without keys, in the order reserved, delta code,
      // elevation, then the three normal components.
      vertices.push_back({vertex.reserved, vertex.delta_code, vertex.elevation, vertex.normal_x,
                          vertex.normal_y, vertex.normal_z});
    }
    geometry["vertices"] = std::move(vertices);
  } else {
    // The key order matches the order in which SectionBytes fills its array.
    static const char* const kSectionKeys[3] = {"delta_index", "delta_order", "vertex_grid"};
    const std::array<std::vector<uint8_t>, 3> bytes = SectionBytes(record);
    // These digests cover the rebuilt unpacked bytes, so their lengths can differ from the
    // stored_length values listed under sections.
    for (int s = 0; s < 3; ++s) geometry[kSectionKeys[s]] = Digest(bytes[s]);
  }
  return geometry;
}

Json Images(const TrnFile& file, const std::vector<TextureImage>& images) {
  Json list = Json::array();
  for (const TextureImage& image : images) {
    // The pixel bytes are viewed in the file and hashed; only their position, length and digest
    // enter the report.
    list.push_back({{"position", image.pixels.position},
                    {"width", image.width},
                    {"rows", image.rows},
                    {"length", image.pixels.length},
                    {"sha256", Sha256Hex(file.View(image.pixels))}});
  }
  return list;
}

Json Texture(const TrnFile& file) {
  const TextureBlock& t = file.texture;
  Json texture = {{"position", t.position},
                  {"end", t.end},
                  {"texture_count", t.texture_count},
                  {"national", t.national},
                  {"bytes_per_pixel", t.bytes_per_pixel},
                  {"layout", t.layout}};
  // The image fields and the tile fields are written independently, so a texture may carry either
  // set, both or neither.
  if (t.has_image_header) {
    texture["width"] = t.width;
    texture["height"] = t.height;
    texture["texture_format"] = t.texture_format;
    texture["maps"] = Images(file, t.maps);
    texture["companions"] = Images(file, t.companions);
  }
  if (t.has_tiles) {
    texture["tile_width"] = t.tile_width;
    texture["tile_height"] = t.tile_height;
    texture["tile_format"] = t.tile_format;
    texture["tiles"] = Images(file, t.tiles);
    texture["companion_tiles"] = Images(file, t.companion_tiles);
  }
  return texture;
}

Json Node(const TrnFile& file, const TrnNode& node) {
  Json pixels = nullptr;
  // A node with no pixel bytes gets a null here instead of a zero-length digest.
  if (node.pixels.length > 0) {
    pixels = {{"position", node.pixels.position},
              {"length", node.pixels.length},
              {"sha256", Sha256Hex(file.View(node.pixels))}};
  }
  Json child_table = nullptr;
  // An empty child table is likewise written as null rather than [].
  if (!node.child_table.empty()) child_table = node.child_table;
  return {{"position", node.position},
          {"end", node.end},
          {"base", node.base},
          {"vertical_multiplier", node.vertical_multiplier},
          {"min_elevation", node.min_elevation},
          {"max_elevation", node.max_elevation},
          {"delta_max", node.delta_max},
          {"level", node.level},
          {"cell_shift", node.cell_shift},
          {"origin_x", node.origin_x},
          {"origin_y", node.origin_y},
          {"child_index", node.child_index},
          {"geometry_number", node.geometry_number},
          {"texture_map_id", node.texture_map_id},
          {"texture_param", node.texture_param},
          {"texture_format", node.texture_format},
          {"child_table_offset", node.child_table_offset},
          {"pixels", std::move(pixels)},
          {"child_table", std::move(child_table)},
          {"parent", node.parent},
          {"slot", node.slot}};
}

Json Violations(const std::vector<TrnViolation>& violations) {
  Json list = Json::array();
  for (const TrnViolation& violation : violations) {
    list.push_back({{"position", violation.position}, {"message", violation.message}});
  }
  return list;
}

}  // namespace

namespace {

std::string JsonText(const TrnFile& file, const std::string& path, const TrnJsonOptions& options) {
  // The members are written in a fixed order: file, size, summary, header, palette, terrain,
  // geometries, texture, node_start, nodes, and then violations when given.
  std::string out;
  ObjectWriter json(out);
  // The path passes through Dump's replace handler, so a path with non-UTF-8 bytes still gives
  // valid JSON.
  json.Member("file", path);
  json.Member("size", file.size());
  json.Member("summary", Summary(file));
  json.Member("header", Header(file.header));
  json.Member("palette", Palette(file));
  json.Member("terrain", Terrain(file.terrain));
  // The lambda captures file and options by reference, which is sound because Array calls it only
  // before returning.
  json.Array("geometries", file.geometries.size(),
             [&](size_t i) { return Geometry(file.geometries[i], options.full_geometry); });
  json.Member("texture", Texture(file));
  json.Member("node_start", file.node_start);
  json.Array("nodes", file.nodes.size(), [&](size_t i) { return Node(file, file.nodes[i]); });
  // The member is left out entirely when no list is supplied. An empty list supplied by the caller
  // is written as [].
  if (options.violations != nullptr) json.Member("violations", Violations(*options.violations));
  json.End();
  return out;
}

}  // namespace

Result<std::string> FormatTrnJson(const TrnFile& file, const std::string& path,
                                  const TrnJsonOptions& options) {
  std::string text;
  // The whole report is built inside TryGrow. When it returns false, a failure is returned instead
  // of any text.
  if (!TryGrow([&] { text = JsonText(file, path, options); })) {
    return Failure("not enough memory for the JSON report");
  }
  return text;
}

}  // namespace dunecast

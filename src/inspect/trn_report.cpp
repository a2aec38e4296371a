#include "inspect/trn_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "base/format.h"
#include "base/sha256.h"
#include "format/little_endian.h"

namespace dunecast {

namespace {

using ull = unsigned long long;

// Appends JSON text; commas between members and elements are placed automatically.
class JsonWriter {
 public:
  std::string& text() { return text_; }

  void BeginObject(const char* key = nullptr) { Open(key, '{'); }
  void EndObject() { Close('}'); }
  void BeginArray(const char* key = nullptr) { Open(key, '['); }
  void EndArray() { Close(']'); }

  void Key(const char* key) {
    Separate();
    String(key);
    text_ += ": ";
    after_key_ = true;
  }
  void Uint(const char* key, uint64_t value) { Raw(key, Format("%llu", static_cast<ull>(value))); }
  void Int(const char* key, int64_t value) {
    Raw(key, Format("%lld", static_cast<long long>(value)));
  }
  void Bool(const char* key, bool value) { Raw(key, value ? "true" : "false"); }
  void Float(const char* key, double value) {
    Raw(key, std::isfinite(value) ? Format("%.9g", value) : std::string("null"));
  }
  void Text(const char* key, const std::string& value) {
    if (key != nullptr)
      Key(key);
    else
      Separate();
    String(value);
    after_key_ = false;
  }
  void Null(const char* key) { Raw(key, "null"); }
  // A byte array as its length and digest.
  void Digest(const char* key, std::span<const uint8_t> bytes) {
    BeginObject(key);
    Uint("length", bytes.size());
    Text("sha256", Sha256Hex(bytes));
    EndObject();
  }

 private:
  void Raw(const char* key, const std::string& value) {
    if (key != nullptr)
      Key(key);
    else
      Separate();
    text_ += value;
    after_key_ = false;
  }
  void Separate() {
    if (after_key_) return;
    if (need_comma_.back()) text_ += ", ";
    need_comma_.back() = true;
  }
  void Open(const char* key, char bracket) {
    if (key != nullptr)
      Key(key);
    else
      Separate();
    after_key_ = false;
    text_ += bracket;
    need_comma_.push_back(false);
  }
  void Close(char bracket) {
    need_comma_.pop_back();
    text_ += bracket;
  }
  void String(const std::string& value) {
    text_ += '"';
    for (unsigned char c : value) {
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += static_cast<char>(c);
      } else if (c < 0x20) {
        text_ += Format("\\u%04x", c);
      } else {
        text_ += static_cast<char>(c);
      }
    }
    text_ += '"';
  }

  std::string text_;
  std::vector<bool> need_comma_ = {false};
  bool after_key_ = false;
};

// The three sections of a geometry record as they are unpacked.
std::array<std::vector<uint8_t>, 3> SectionBytes(const GeometryRecord& record) {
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

std::string Bytes(uint64_t count) {
  if (count < 10 * 1024) return Format("%llu bytes", static_cast<ull>(count));
  if (count < 10 * 1024 * 1024) return Format("%.1f KiB", count / 1024.0);
  return Format("%.1f MiB", count / (1024.0 * 1024.0));
}

std::string ImageSize(const TextureImage& image) {
  return Format("%u x %u", image.width, image.rows);
}

// "256 x 256" when all images share one size, else "sizes from A to B".
std::string ImagesSize(const std::vector<TextureImage>& images) {
  if (images.empty()) return "none";
  bool same = true;
  for (const TextureImage& image : images) {
    same = same && image.width == images[0].width && image.rows == images[0].rows;
  }
  if (same) return ImageSize(images[0]);
  return "of several sizes";
}

std::string TextureSummary(const TrnFile& file, const TrnFigures& figures) {
  const TextureBlock& t = file.texture;
  const uint32_t type = file.terrain.terrain_type;
  if (type == kTerrainPaged) {
    return Format("words %u and %u; pixels in %llu nodes (%s)", t.texture_count, t.national,
                  static_cast<ull>(figures.nodes_with_pixels), Bytes(figures.pixel_bytes).c_str());
  }
  std::string text;
  if (type == kTerrainTrack) {
    text = Format("%u maps, size words %u x %u, format %s", t.texture_count, t.width, t.height,
                  TextureFormatName(t.texture_format));
    text += Format("; maps written %s, companions %s", ImagesSize(t.maps).c_str(),
                   ImagesSize(t.companions).c_str());
  } else {
    if (t.national == 1 && !t.maps.empty()) {
      text = Format("whole map: size words %u x %u, format %s, written %s, companion %s; ", t.width,
                    t.height, TextureFormatName(t.texture_format), ImageSize(t.maps[0]).c_str(),
                    ImageSize(t.companions[0]).c_str());
    }
    text += Format("%u tiles of %u x %u, companion tiles of %u x %u, format %s", t.texture_count,
                   t.tile_width, t.tile_height, t.tile_width / 2, t.tile_height / 2,
                   TextureFormatName(t.tile_format));
  }
  text += Format(" (%s, %s; lengths %s)", Bytes(t.end - t.position).c_str(),
                 Format("%u bytes per pixel", t.bytes_per_pixel).c_str(), t.layout.c_str());
  return text;
}

std::string PaletteSummary(const TrnFile& file) {
  if (!file.palette) return "none";
  const PaletteBlock& p = *file.palette;
  std::string text = Format("%u colours from index %u", p.color_count, p.first_index);
  if (p.color_count > 0 && p.first_index + p.color_count <= 256) {
    const uint8_t* last = p.colors.bytes.data() + 3 * (p.first_index + p.color_count - 1);
    if (last[0] == 255 && last[1] == 0 && last[2] == 255) {
      text += Format(", key colour at %u", p.first_index + p.color_count - 1);
    }
  }
  if (p.packed_flag == 0) return text + ", tables raw";
  auto table = [](const char* name, const PaletteTable& t) {
    return Format("%s %s (%llu bytes)", name, t.packed ? "packed" : "raw",
                  static_cast<ull>(t.stored.length));
  };
  return text + "; " + table("colours", p.colors) + ", " + table("555", p.lookup555) + ", " +
         table("565", p.lookup565);
}

}  // namespace

TrnFigures ComputeTrnFigures(const TrnFile& file) {
  TrnFigures figures;
  if (!file.nodes.empty()) figures.levels = int64_t{file.nodes[0].level} + 1;
  std::vector<uint8_t> used(file.geometries.size(), 0);
  int64_t width = 0, breadth = 0;
  for (const TrnNode& node : file.nodes) {
    if (node.child_table.empty()) {
      ++figures.leaves;
      width = std::max<int64_t>(width, int64_t{node.origin_x} + 16);
      breadth = std::max<int64_t>(breadth, int64_t{node.origin_y} + 16);
    } else {
      ++figures.interior_nodes;
    }
    if (node.geometry_number < 0 ||
        static_cast<size_t>(node.geometry_number) >= file.geometries.size()) {
      ++figures.nodes_without_geometry;
    } else if (used[node.geometry_number]++ > 0) {
      ++figures.nodes_sharing_geometry;
    }
    if (node.pixels.length > 0) {
      ++figures.nodes_with_pixels;
      figures.pixel_bytes += node.pixels.length;
    }
  }
  figures.target_width = static_cast<uint32_t>(std::clamp<int64_t>(width, 0, UINT32_MAX));
  figures.target_breadth = static_cast<uint32_t>(std::clamp<int64_t>(breadth, 0, UINT32_MAX));
  for (const GeometryRecord& record : file.geometries) {
    for (const GeometrySection& section : record.sections) {
      figures.packed_stored_bytes += section.stored_length;
      figures.unpacked_bytes += section.unpacked_length;
    }
  }
  if (file.palette && file.palette->packed_flag == 1) {
    for (const PaletteTable* t :
         {&file.palette->colors, &file.palette->lookup555, &file.palette->lookup565}) {
      figures.packed_stored_bytes += t->stored.length;
      figures.unpacked_bytes += t->bytes.size();
    }
  }
  return figures;
}

std::string FormatTrnSummary(const TrnFile& file, const std::string& path) {
  const TrnFigures f = ComputeTrnFigures(file);
  const bool national = file.texture.national == 1;
  std::string text;
  auto line = [&text](const char* name, const std::string& value) {
    text += name;
    text += ": ";
    text += value;
    text += '\n';
  };
  line("file", path);
  line("terrain type", Format("%s (%u)", TerrainTypeName(file.terrain.terrain_type, national),
                              file.terrain.terrain_type));
  const int32_t format = file.nodes.empty() ? 0 : file.nodes[0].texture_format;
  line("texture format", Format("%s (%d)", TextureFormatName(format), format));
  line("unit size", Format("%.9g feet", file.terrain.unit_size));
  line("target size", Format("%u x %u grid cells", f.target_width, f.target_breadth));
  line("levels", Format("%lld", static_cast<long long>(f.levels)));
  line("nodes", Format("%zu (%llu with children, %llu leaves, %llu without geometry)",
                       file.nodes.size(), static_cast<ull>(f.interior_nodes),
                       static_cast<ull>(f.leaves), static_cast<ull>(f.nodes_without_geometry)));
  line("geometries", Format("%u (%llu nodes share one)", file.terrain.geometry_count,
                            static_cast<ull>(f.nodes_sharing_geometry)));
  if (!file.nodes.empty()) {
    const TrnNode& root = file.nodes[0];
    line("elevation range", Format("%d to %d", root.min_elevation, root.max_elevation));
    line("delta maximum", Format("%d", root.delta_max));
  }
  line("texture block", TextureSummary(file, f));
  line("palette", PaletteSummary(file));
  const uint64_t saved = f.unpacked_bytes - std::min(f.unpacked_bytes, f.packed_stored_bytes);
  line("file size",
       file.size() < 10 * 1024
           ? Bytes(file.size())
           : Format("%llu bytes (%s)", static_cast<ull>(file.size()), Bytes(file.size()).c_str()));
  line("packing",
       Format("%s stored for %s unpacked: saved %s (%.1f%%)", Bytes(f.packed_stored_bytes).c_str(),
              Bytes(f.unpacked_bytes).c_str(), Bytes(saved).c_str(),
              f.unpacked_bytes == 0 ? 0.0 : 100.0 * saved / f.unpacked_bytes));
  return text;
}

std::string FormatTrnJson(const TrnFile& file, const std::string& path,
                          const TrnJsonOptions& options) {
  JsonWriter json;
  const TrnFigures f = ComputeTrnFigures(file);
  json.BeginObject();
  json.Text("file", path);
  json.Uint("size", file.size());

  json.BeginObject("summary");
  json.Text("terrain_type", TerrainTypeName(file.terrain.terrain_type, file.texture.national == 1));
  json.Uint("target_width", f.target_width);
  json.Uint("target_breadth", f.target_breadth);
  json.Int("levels", f.levels);
  json.Uint("node_count", file.nodes.size());
  json.Uint("interior_nodes", f.interior_nodes);
  json.Uint("leaves", f.leaves);
  json.Uint("nodes_without_geometry", f.nodes_without_geometry);
  json.Uint("nodes_sharing_geometry", f.nodes_sharing_geometry);
  json.Uint("geometry_count", file.geometries.size());
  json.Uint("nodes_with_pixels", f.nodes_with_pixels);
  json.Uint("pixel_bytes", f.pixel_bytes);
  json.Uint("packed_stored_bytes", f.packed_stored_bytes);
  json.Uint("unpacked_bytes", f.unpacked_bytes);
  json.EndObject();

  json.BeginObject("header");
  json.Text("magic", Format("%02x%02x%02x%02x", file.header.magic[0], file.header.magic[1],
                            file.header.magic[2], file.header.magic[3]));
  json.Uint("version", file.header.version);
  json.Uint("palette_flag", file.header.palette_flag);
  json.EndObject();

  if (!file.palette) {
    json.Null("palette");
  } else {
    const PaletteBlock& p = *file.palette;
    json.BeginObject("palette");
    json.Uint("position", p.position);
    json.Uint("end", p.end);
    json.Uint("first_index", p.first_index);
    json.Uint("color_count", p.color_count);
    json.Uint("packed", p.packed_flag);
    const std::pair<const char*, const PaletteTable*> tables[] = {
        {"colors", &p.colors}, {"lookup555", &p.lookup555}, {"lookup565", &p.lookup565}};
    for (const auto& [name, table] : tables) {
      json.BeginObject(name);
      json.Uint("position", table->stored.position);
      json.Uint("stored_length", table->stored.length);
      json.Bool("packed", table->packed);
      json.Bool("length_was_size", table->length_was_size);
      json.Uint("length", table->bytes.size());
      json.Text("sha256", Sha256Hex(table->bytes));
      json.EndObject();
    }
    json.BeginArray("color_values");
    for (uint8_t value : p.colors.bytes) json.Uint(nullptr, value);
    json.EndArray();
    json.EndObject();
  }

  json.BeginObject("terrain");
  json.Uint("position", file.terrain.position);
  json.Uint("terrain_type", file.terrain.terrain_type);
  json.Float("unit_size", file.terrain.unit_size);
  json.Uint("geometry_count", file.terrain.geometry_count);
  json.BeginArray("geometry_offsets");
  for (uint32_t offset : file.terrain.geometry_offsets) json.Uint(nullptr, offset);
  json.EndArray();
  json.EndObject();

  static const char* const kSectionKeys[3] = {"delta_index", "delta_order", "vertex_grid"};
  json.BeginArray("geometries");
  for (const GeometryRecord& record : file.geometries) {
    json.BeginObject();
    json.Uint("position", record.position);
    json.Uint("end", record.end);
    json.BeginArray("sections");
    for (const GeometrySection& section : record.sections) {
      json.BeginObject();
      json.Uint("position", section.position);
      json.Uint("stored_length", section.stored_length);
      json.Uint("unpacked_length", section.unpacked_length);
      json.Bool("packed", section.packed);
      json.EndObject();
    }
    json.EndArray();
    if (options.full_geometry) {
      json.BeginArray("delta_index");
      for (uint16_t v : record.delta_index) json.Uint(nullptr, v);
      json.EndArray();
      json.BeginArray("delta_order");
      for (uint16_t v : record.delta_order) json.Uint(nullptr, v);
      json.EndArray();
      json.BeginArray("vertices");
      for (const TrnVertex& vertex : record.vertices) {
        json.BeginArray();
        json.Uint(nullptr, vertex.reserved);
        json.Uint(nullptr, vertex.delta_code);
        json.Uint(nullptr, vertex.elevation);
        json.Float(nullptr, vertex.normal_x);
        json.Float(nullptr, vertex.normal_y);
        json.Float(nullptr, vertex.normal_z);
        json.EndArray();
      }
      json.EndArray();
    } else {
      const std::array<std::vector<uint8_t>, 3> sections = SectionBytes(record);
      for (int s = 0; s < 3; ++s) json.Digest(kSectionKeys[s], sections[s]);
    }
    json.EndObject();
  }
  json.EndArray();

  const TextureBlock& t = file.texture;
  auto images = [&](const char* key, const std::vector<TextureImage>& list) {
    json.BeginArray(key);
    for (const TextureImage& image : list) {
      json.BeginObject();
      json.Uint("position", image.pixels.position);
      json.Uint("width", image.width);
      json.Uint("rows", image.rows);
      json.Uint("length", image.pixels.length);
      json.Text("sha256", Sha256Hex(file.View(image.pixels)));
      json.EndObject();
    }
    json.EndArray();
  };
  json.BeginObject("texture");
  json.Uint("position", t.position);
  json.Uint("end", t.end);
  json.Uint("texture_count", t.texture_count);
  json.Uint("national", t.national);
  json.Uint("bytes_per_pixel", t.bytes_per_pixel);
  json.Text("layout", t.layout);
  if (t.has_image_header) {
    json.Uint("width", t.width);
    json.Uint("height", t.height);
    json.Uint("texture_format", t.texture_format);
    images("maps", t.maps);
    images("companions", t.companions);
  }
  if (t.has_tiles) {
    json.Uint("tile_width", t.tile_width);
    json.Uint("tile_height", t.tile_height);
    json.Uint("tile_format", t.tile_format);
    images("tiles", t.tiles);
    images("companion_tiles", t.companion_tiles);
  }
  json.EndObject();

  json.Uint("node_start", file.node_start);
  json.BeginArray("nodes");
  for (const TrnNode& node : file.nodes) {
    json.BeginObject();
    json.Uint("position", node.position);
    json.Uint("end", node.end);
    json.Float("base", node.base);
    json.Float("vertical_multiplier", node.vertical_multiplier);
    json.Int("min_elevation", node.min_elevation);
    json.Int("max_elevation", node.max_elevation);
    json.Int("delta_max", node.delta_max);
    json.Int("level", node.level);
    json.Int("cell_shift", node.cell_shift);
    json.Int("origin_x", node.origin_x);
    json.Int("origin_y", node.origin_y);
    json.Int("child_index", node.child_index);
    json.Int("geometry_number", node.geometry_number);
    json.Int("texture_map_id", node.texture_map_id);
    json.Uint("texture_param", node.texture_param);
    json.Int("texture_format", node.texture_format);
    json.Uint("child_table_offset", node.child_table_offset);
    if (node.pixels.length > 0) {
      json.BeginObject("pixels");
      json.Uint("position", node.pixels.position);
      json.Uint("length", node.pixels.length);
      json.Text("sha256", Sha256Hex(file.View(node.pixels)));
      json.EndObject();
    } else {
      json.Null("pixels");
    }
    if (node.child_table.empty()) {
      json.Null("child_table");
    } else {
      json.BeginArray("child_table");
      for (uint32_t entry : node.child_table) json.Uint(nullptr, entry);
      json.EndArray();
    }
    json.Int("parent", node.parent);
    json.Int("slot", node.slot);
    json.EndObject();
  }
  json.EndArray();

  if (options.violations != nullptr) {
    json.BeginArray("violations");
    for (const TrnViolation& violation : *options.violations) {
      json.BeginObject();
      json.Uint("position", violation.position);
      json.Text("message", violation.message);
      json.EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
  json.text() += '\n';
  return std::move(json.text());
}

}  // namespace dunecast

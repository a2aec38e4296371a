/*
 * Builds the plain-text summary of a parsed TrnFile. ComputeTrnFigures walks the node list once to
 * count leaves, interior nodes, geometry use and pixel bytes, then adds up the stored and unpacked
 * lengths of the geometry sections and, when they are packed, the palette tables. FormatTrnSummary
 * calls it first and then writes one "name: value" line per field. It hands the texture block and
 * palette lines to the helpers above it, which only read the file. Every size goes through Bytes,
 * so all lines share its unit thresholds.
 */
#include "inspect/trn_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "base/format.h"

namespace dunecast {

namespace {

using ull = unsigned long long;

std::string Bytes(uint64_t count) {
  // The unit is chosen by thresholds, not by powers: 10239 prints as "10239 bytes", 10240 as "10.0
  // KiB", and 10485760 as "10.0 MiB".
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
    // Each image is compared with the first (including the first itself), so a single image always
    // counts as one size.
    same = same && image.width == images[0].width && image.rows == images[0].rows;
  }
  if (same) return ImageSize(images[0]);
  return "of several sizes";
}

std::string TextureSummary(const TrnFile& file, const TrnFigures& figures) {
  const TextureBlock& t = file.texture;
  const uint32_t type = file.terrain.terrain_type;
  // In paged terrains the pixels live in the nodes, so the line gives the two texture words as
  // stored, plus the node count and pixel bytes from the precomputed figures.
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
    // The whole-map part is written only for national files that have at least one map, and it
    // expects companions to hold an entry whenever maps does.
    if (t.national == 1 && !t.maps.empty()) {
      text = Format("whole map: size words %u x %u, format %s, written %s, companion %s; ", t.width,
                    t.height, TextureFormatName(t.texture_format), ImageSize(t.maps[0]).c_str(),
                    ImageSize(t.companions[0]).c_str());
    }
    // Companion tile sizes come from integer halving, so 65 x 65 tiles report 32 x 32 companions.
    text += Format("%u tiles of %u x %u, companion tiles of %u x %u, format %s", t.texture_count,
                   t.tile_width, t.tile_height, t.tile_width / 2, t.tile_height / 2,
                   TextureFormatName(t.tile_format));
  }
  // The block's size is the span from its start position to its end, in the file's bytes.
  text += Format(" (%s, %s; lengths %s)", Bytes(t.end - t.position).c_str(),
                 Format("%u bytes per pixel", t.bytes_per_pixel).c_str(), t.layout.c_str());
  return text;
}

std::string PaletteSummary(const TrnFile& file) {
  if (!file.palette) return "none";
  const PaletteBlock& p = *file.palette;
  std::string text = Format("%u colours from index %u", p.color_count, p.first_index);
  // The key colour is looked for only when the palette range fits in 256 entries. colors.bytes is
  // indexed by palette position at three bytes each, so first_index 10 with 20 colours checks
  // entry 29 at byte 87.
  if (p.color_count > 0 && p.first_index + p.color_count <= 256) {
    const uint8_t* last = p.colors.bytes.data() + 3 * (p.first_index + p.color_count - 1);
    if (last[0] == 255 && last[1] == 0 && last[2] == 255) {
      text += Format(", key colour at %u", p.first_index + p.color_count - 1);
    }
  }
  // With packed_flag 0 no per-table detail is given.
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
  // nodes[0] is taken as the root, so a root at level 3 gives 4 levels; with no nodes, levels
  // stays 0.
  if (!file.nodes.empty()) figures.levels = int64_t{file.nodes[0].level} + 1;
  std::vector<uint8_t> used(file.geometries.size(), 0);
  int64_t width = 0, breadth = 0;
  for (const TrnNode& node : file.nodes) {
    if (node.child_table.empty()) {
      ++figures.leaves;
      // Each leaf spans 16 cells, so the extent is the farthest leaf origin plus 16: a leaf at
      // origin_x 240 gives width 256.
      width = std::max<int64_t>(width, int64_t{node.origin_x} + 16);
      breadth = std::max<int64_t>(breadth, int64_t{node.origin_y} + 16);
    } else {
      ++figures.interior_nodes;
    }
    // A negative or out-of-range geometry number counts as no geometry and never indexes used.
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
  // The extents are computed in int64 and clamped, so large origins saturate at UINT32_MAX instead
  // of wrapping.
  figures.target_width = static_cast<uint32_t>(std::clamp<int64_t>(width, 0, UINT32_MAX));
  figures.target_breadth = static_cast<uint32_t>(std::clamp<int64_t>(breadth, 0, UINT32_MAX));
  for (const GeometryRecord& record : file.geometries) {
    for (const GeometrySection& section : record.sections) {
      figures.packed_stored_bytes += section.stored_length;
      figures.unpacked_bytes += section.unpacked_length;
    }
  }
  // Palette tables count toward the packing figures only when packed_flag is exactly 1.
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
  // The texture format is read from the root node, and 0 is shown when there are no nodes.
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
  // saved bottoms out at zero when the stored bytes exceed the unpacked ones, so the unsigned
  // subtraction cannot wrap.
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

}  // namespace dunecast

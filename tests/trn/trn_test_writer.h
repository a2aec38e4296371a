/*
 * Builds small .trn files in memory for tests. TestTrn models the header, an optional palette, the
 * geometries and a node tree. MakeTestTerrain fills that model through AddNodes, which shapes the
 * tree, and FinishTestTerrain, which derives codes, orders, indexes, elevation ranges and delta
 * maxima. WriteTestTrn then lays the model out as little-endian bytes, recursing through WriteNode
 * for the tree. Fields such as geometry_offsets, stored_colors, pack_sections and gap_before_node
 * replace what the writer would otherwise derive. After changing elevations, bases or multipliers,
 * FinishTestTerrain has to run again, because the written ranges, orders and indexes come from it.
 */
#pragma once
// A tiny .trn writer for tests, written from the file layout alone: a model of the file's
// fields, a builder of consistent small terrains, and the writer that lays the model out.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "format/delta_codes.h"
#include "support/packed_stream.h"

namespace dunecast::testing {

// One vertex of a 17 x 17 grid of 289, row-major as MakeTestTerrain fills it. It is written as 16
// bytes: reserved, code, a little-endian elevation and three float normal components.
struct TestVertex {
  uint8_t reserved = 0;
  // An index into DeltaDecodeTable; FinishTestTerrain sets it and sorts delta_order by it.
  uint8_t code = 0;
  uint16_t elevation = 0;
  float normal[3] = {0, 1, 0};
};

// delta_order holds vertex indexes sorted by code, plus one trailing zero in slot 289.
// delta_index[k] counts the vertices whose code is below k, so the vertices with code k start at
// delta_order[delta_index[k]].
struct TestGeometry {
  std::array<uint16_t, 256> delta_index{};
  std::array<uint16_t, 290> delta_order{};
  std::array<TestVertex, 289> vertices{};
};

struct TestNode {
  float base = 0;
  float vertical_multiplier = 1;
  // The range starts empty (INT_MAX, INT_MIN) so the first child or vertex replaces it; a node
  // with no geometry and no children keeps it empty.
  int32_t min_elevation = INT_MAX;
  int32_t max_elevation = INT_MIN;
  int32_t delta_max = 0;
  int32_t level = 0;
  // AddNodes sets this to 8 + 4 * level, and the default of 8 matches a leaf.
  int32_t cell_shift = 8;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  int32_t child_index = 0;
  // An index into TestTrn::geometries; -1 means the node has none and is skipped when codes and
  // ranges are derived.
  int32_t geometry = -1;
  int32_t texture_map_id = -1;
  // Written only when pixels is empty; otherwise the pixel count takes its place.
  uint32_t texture_param = 0;
  int32_t texture_format = 3;
  std::vector<uint8_t> pixels;
  std::vector<int> children;  // 256 node indexes (-1 for none), or empty for a leaf
  // WriteNode never writes this; AddNodes records it.
  int parent = -1;
};

// colors is 256 RGB triples (768 bytes), and each lookup table is indexed by a 15-bit 555 or
// 16-bit 565 word and yields a palette index.
struct TestPalette {
  uint32_t first_index = 0;
  uint32_t color_count = 0;
  bool packed = true;
  std::vector<uint8_t> colors = std::vector<uint8_t>(768);
  std::vector<uint8_t> lookup555 = std::vector<uint8_t>(32768);
  std::vector<uint8_t> lookup565 = std::vector<uint8_t>(65536);
  // Stored blocks in place of the packed tables when set (to make odd blocks).
  std::optional<std::vector<uint8_t>> stored_colors;
};

struct TestTrn {
  uint32_t version = 2;
  uint32_t palette_flag = 0;
  std::optional<TestPalette> palette;
  uint32_t terrain_type = 0;
  float unit_size = 0.0390625f;
  std::vector<TestGeometry> geometries;
  // When set, its entries go out verbatim as the offset table, and it needs at least one entry per
  // geometry.
  std::optional<std::vector<uint32_t>> geometry_offsets;  // computed when not set
  bool pack_sections = true;
  std::vector<uint8_t> texture_block = std::vector<uint8_t>(8, 0);
  std::vector<TestNode> nodes;  // index 0 is the root
  int gap_before_node = -1;     // writes 4 stray bytes before this node's record
};

// Writes the value byte by byte, lowest first, so the output does not depend on the host byte
// order.
inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void PutF32(std::vector<uint8_t>& out, float value) {
  // memcpy copies the float's bit pattern without breaking aliasing rules.
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutU32(out, bits);
}
// Patches a slot that was already reserved, so at + 3 has to lie inside out.
inline void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t GetU32(const std::vector<uint8_t>& in, size_t at) {
  // The top byte is widened to uint32_t before the shift of 24, because uint8_t promotes to int
  // and 255 << 24 does not fit in an int.
  return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

// The three raw sections come out in file order: 512 bytes of delta_index, 580 of delta_order and
// 4624 of vertex records (289 x 16).
inline std::array<std::vector<uint8_t>, 3> GeometrySections(const TestGeometry& g) {
  std::array<std::vector<uint8_t>, 3> s;
  for (uint16_t v : g.delta_index) PutU16(s[0], v);
  for (uint16_t v : g.delta_order) PutU16(s[1], v);
  for (const TestVertex& v : g.vertices) {
    s[2].push_back(v.reserved);
    s[2].push_back(v.code);
    PutU16(s[2], v.elevation);
    for (float n : v.normal) PutF32(s[2], n);
  }
  return s;
}

// Writes the node's record and then, depth-first in child-slot order, its children. The record is
// 60 bytes of fixed fields (two floats and thirteen 32-bit words), followed by the pixels.
inline void WriteNode(const TestTrn& trn, int index, std::vector<uint8_t>& out) {
  if (index == trn.gap_before_node) PutU32(out, 0xDEADBEEF);
  const TestNode& n = trn.nodes[index];
  PutF32(out, n.base);
  PutF32(out, n.vertical_multiplier);
  for (int32_t v : {n.min_elevation, n.max_elevation, n.delta_max, n.level, n.cell_shift,
                    n.origin_x, n.origin_y, n.child_index, n.geometry, n.texture_map_id}) {
    PutU32(out, static_cast<uint32_t>(v));
  }
  PutU32(out, n.pixels.empty() ? n.texture_param : static_cast<uint32_t>(n.pixels.size()));
  PutU32(out, static_cast<uint32_t>(n.texture_format));
  // The child table follows the table word and the pixels, so its absolute position is known
  // before either is written. For example, with out at 100 and 32 pixels, the table sits at 136.
  const size_t table = out.size() + 4 + n.pixels.size();
  // A leaf stores 0 here instead of a table position.
  PutU32(out, n.children.empty() ? 0 : static_cast<uint32_t>(table));
  out.insert(out.end(), n.pixels.begin(), n.pixels.end());
  if (n.children.empty()) return;
  // Reserves 256 zero offsets (1024 bytes). Empty slots stay 0, and each child's slot is patched
  // once that child's position is known.
  out.resize(out.size() + 1024, 0);
  for (int k = 0; k < 256; ++k) {
    if (n.children[k] < 0) continue;
    // The record's own position (after a stray gap, when one is asked for).
    const size_t before = out.size();
    WriteNode(trn, n.children[k], out);
    const size_t record = n.children[k] == trn.gap_before_node ? before + 4 : before;
    // Positions count from the magic at the start of out, so they are absolute file offsets.
    SetU32(out, table + 4 * k, static_cast<uint32_t>(record));
  }
}

inline void WritePaletteTable(std::vector<uint8_t>& out, const std::vector<uint8_t>& table,
                              bool packed) {
  // An unpacked table is written raw, with no length prefix.
  if (!packed) {
    out.insert(out.end(), table.begin(), table.end());
    return;
  }
  std::vector<uint8_t> stream = ReferencePack(table);
  // When packing does not shrink the table, the raw bytes go behind the same size word. The size
  // then equals the table length exactly when the data is raw.
  if (stream.size() >= table.size()) stream = table;
  PutU32(out, static_cast<uint32_t>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
}

// Writes, in order: magic, version, palette flag, the palette if set (whatever palette_flag says),
// terrain type, unit size, the geometry count and offset table, each geometry's three sections,
// the texture block and the node tree from the root.
inline std::vector<uint8_t> WriteTestTrn(const TestTrn& trn) {
  std::vector<uint8_t> out = {'T', 'R', 'N', 0};
  PutU32(out, trn.version);
  PutU32(out, trn.palette_flag);
  if (trn.palette) {
    const TestPalette& p = *trn.palette;
    PutU32(out, p.first_index);
    PutU32(out, p.color_count);
    PutU32(out, p.packed ? 1 : 0);
    // stored_colors replaces only the colour block; both lookup tables still follow it.
    if (p.stored_colors) {
      out.insert(out.end(), p.stored_colors->begin(), p.stored_colors->end());
    } else {
      WritePaletteTable(out, p.colors, p.packed);
    }
    WritePaletteTable(out, p.lookup555, p.packed);
    WritePaletteTable(out, p.lookup565, p.packed);
  }
  PutU32(out, trn.terrain_type);
  PutF32(out, trn.unit_size);
  const uint32_t count = static_cast<uint32_t>(trn.geometries.size());
  PutU32(out, count);
  // The first geometry begins right after the offset table, which takes 4 bytes per geometry.
  const size_t records = out.size() + 4 * size_t{count};
  for (uint32_t i = 0; i < count; ++i) {
    PutU32(out, trn.geometry_offsets ? (*trn.geometry_offsets)[i]
                                     : static_cast<uint32_t>(records + i * 5724u));
  }
  for (const TestGeometry& g : trn.geometries) {
    for (const std::vector<uint8_t>& section : GeometrySections(g)) {
      std::vector<uint8_t> stream;
      if (trn.pack_sections) stream = ReferencePack(section);
      // A section is stored packed only when the stream is strictly shorter. The first word is the
      // stored length and the second the unpacked length, so equal words mean raw data.
      const bool packed = trn.pack_sections && stream.size() < section.size();
      PutU32(out, static_cast<uint32_t>(packed ? stream.size() : section.size()));
      PutU32(out, static_cast<uint32_t>(section.size()));
      const std::vector<uint8_t>& data = packed ? stream : section;
      out.insert(out.end(), data.begin(), data.end());
    }
  }
  out.insert(out.end(), trn.texture_block.begin(), trn.texture_block.end());
  // An empty node list writes no tree at all, not even a root record.
  if (!trn.nodes.empty()) WriteNode(trn, 0, out);
  return out;
}

// Creates nodes over a target of |width| x |breadth| grid cells the way the tree is built:
// 16 x 16 cells per node, each child one level below its parent.
inline int AddNodes(TestTrn& trn, int parent, int column, int row, int width, int breadth,
                    int level, int origin_x, int origin_y) {
  const int index = static_cast<int>(trn.nodes.size());
  TestNode node;
  node.level = level;
  // Each level multiplies a node's extent by 16, which adds 4 to the shift: level 0 gets 8 and
  // level 1 gets 12.
  node.cell_shift = 8 + 4 * level;
  node.origin_x = origin_x;
  node.origin_y = origin_y;
  // The node's slot in its parent's 256-entry table, row-major by 16.
  node.child_index = row * 16 + column;
  node.parent = parent;
  trn.nodes.push_back(node);
  // Leaves keep an empty children vector, which marks them as leaves for WriteNode.
  if (level == 0) return index;
  trn.nodes[index].children.assign(256, -1);
  int child_extent = 1;
  // child_extent is 16^level, the side in grid cells that one child covers; for example, it is 16
  // for the leaves under a level-1 node.
  for (int i = 0; i < level; ++i) child_extent *= 16;
  // Only children that overlap the target are made. With width 40 at level 1, columns 0, 1 and 2
  // qualify (0, 16 and 32 are below 40), and the third child gets width min(16, 8) = 8.
  for (int r = 0; r < 16 && r * child_extent < breadth; ++r) {
    for (int c = 0; c < 16 && c * child_extent < width; ++c) {
      // Origins are counted in the child's own vertex spacing. A child in column c of a node at
      // origin o gets (o + c) * 16; for example, column 2 under a level-1 node at 16 gets 288,
      // which is cell 288.
      const int child = AddNodes(trn, index, c, r, std::min(child_extent, width - c * child_extent),
                                 std::min(child_extent, breadth - r * child_extent), level - 1,
                                 (origin_x + c) * 16, (origin_y + r) * 16);
      trn.nodes[index].children[r * 16 + c] = child;
    }
  }
  return index;
}

// Codes, orders and indexes of every geometry (from its last user, children first) and the
// nodes' elevation ranges and delta maxima, as the tree stages leave them.
inline void FinishTestTerrain(TestTrn& trn) {
  std::vector<int> post_order;
  // Post-order puts every child before its parent, so the child ranges and delta maxima are
  // complete when the parent is processed.
  std::function<void(int)> visit = [&](int index) {
    for (int child : trn.nodes[index].children) {
      if (child >= 0) visit(child);
    }
    post_order.push_back(index);
  };
  if (!trn.nodes.empty()) visit(0);
  // Triangulation first (codes and elevation ranges), then the delta maxima from the codes
  // that stay, as the tree stages run them.
  for (int index : post_order) {
    TestNode& node = trn.nodes[index];
    node.min_elevation = INT_MAX;
    node.max_elevation = INT_MIN;
    for (int child : node.children) {
      if (child < 0) continue;
      node.min_elevation = std::min(node.min_elevation, trn.nodes[child].min_elevation);
      node.max_elevation = std::max(node.max_elevation, trn.nodes[child].max_elevation);
    }
    if (node.geometry < 0) continue;
    TestGeometry& g = trn.geometries[node.geometry];
    std::array<uint16_t, 289> elevations;
    for (int v = 0; v < 289; ++v) elevations[v] = g.vertices[v].elevation;
    const std::array<uint8_t, 289> codes = TriangulateDeltaCodes(elevations, node.child_index);
    for (int v = 0; v < 289; ++v) {
      g.vertices[v].code = codes[v];
      // Elevations scale about base. With base 10 and multiplier 1.5, a raw 30 becomes (30 - 10) *
      // 1.5 + 10 = 40, and the cast truncates toward zero.
      const float scaled =
          (static_cast<float>(g.vertices[v].elevation) - node.base) * node.vertical_multiplier +
          node.base;
      node.min_elevation = std::min(node.min_elevation, static_cast<int32_t>(scaled));
      node.max_elevation = std::max(node.max_elevation, static_cast<int32_t>(scaled));
    }
  }
  const auto& decode = DeltaDecodeTable();
  for (int index : post_order) {
    TestNode& node = trn.nodes[index];
    node.delta_max = 0;
    for (int child : node.children) {
      if (child >= 0) node.delta_max = std::max(node.delta_max, trn.nodes[child].delta_max);
    }
    if (node.geometry < 0) continue;
    for (const TestVertex& v : trn.geometries[node.geometry].vertices) {
      // The decoded delta is scaled by the magnitude of the multiplier and truncated, so a
      // negative multiplier scales it the same as its positive value.
      node.delta_max =
          std::max(node.delta_max, static_cast<int32_t>(static_cast<float>(decode[v.code]) *
                                                        std::fabs(node.vertical_multiplier)));
    }
  }
  for (TestGeometry& g : trn.geometries) {
    for (int v = 0; v < 289; ++v) g.delta_order[v] = static_cast<uint16_t>(v);
    // A stable sort keeps vertices with equal codes in ascending index order, so the order is
    // deterministic.
    std::stable_sort(
        g.delta_order.begin(), g.delta_order.begin() + 289,
        [&g](uint16_t a, uint16_t b) { return g.vertices[a].code < g.vertices[b].code; });
    // Slot 289 has no vertex and is written as zero.
    g.delta_order[289] = 0;
    std::array<int, 257> below{};
    // Counting into code + 1 makes the prefix sum at k count only the codes strictly below k. For
    // example, below[0] always stays 0.
    for (const TestVertex& v : g.vertices) ++below[v.code + 1];
    for (int k = 0; k < 256; ++k) {
      if (k > 0) below[k] += below[k - 1];
      g.delta_index[k] = static_cast<uint16_t>(below[k]);
    }
  }
}

// A consistent terrain: every node has a geometry of its own, sampled from |height| at its
// vertices' grid positions, with normals that vary so that packing has work to do.
inline TestTrn MakeTestTerrain(int width, int breadth,
                               const std::function<uint16_t(int, int)>& height) {
  TestTrn trn;
  int level = 0;
  // Finds the smallest level whose root spans the target. For width 300, the extent goes 16, 256,
  // 4096, which gives level 2.
  for (int extent = 16; extent < width || extent < breadth; extent *= 16) ++level;
  AddNodes(trn, -1, 0, 0, width, breadth, level, 0, 0);
  for (TestNode& node : trn.nodes) {
    node.geometry = static_cast<int32_t>(trn.geometries.size());
    TestGeometry& g = trn.geometries.emplace_back();
    // cell is the vertex spacing in grid cells, 16^level.
    int cell = 1;
    for (int i = 0; i < node.level; ++i) cell *= 16;
    for (int z = 0; z <= 16; ++z) {
      for (int x = 0; x <= 16; ++x) {
        TestVertex& v = g.vertices[z * 17 + x];
        // Heights are sampled at absolute cell positions, so neighbouring nodes, and a parent and
        // its children, agree where their vertices coincide. For example, leaf 0's x = 16 and leaf
        // 1's x = 0 both sample cell 16.
        v.elevation = height((node.origin_x + x) * cell, (node.origin_y + z) * cell);
        // Only the x and z components vary; y keeps its default of 1.
        v.normal[0] = 0.01f * x;
        v.normal[2] = -0.01f * z;
      }
    }
  }
  FinishTestTerrain(trn);
  return trn;
}

// A palette of |colours| (sorted by luminance) from |first| on, the key colour after them when
// |key|, and lookup tables that name the nearest colour (the lowest index on ties).
inline TestPalette MakeTestPalette(const std::vector<std::array<uint8_t, 3>>& colours,
                                   uint32_t first, bool key) {
  TestPalette p;
  p.first_index = first;
  // The count includes the key entry when there is one.
  p.color_count = static_cast<uint32_t>(colours.size()) + (key ? 1 : 0);
  for (size_t i = 0; i < colours.size(); ++i) {
    // Colour i goes to palette index first + i, so first plus the count (plus one for the key) has
    // to stay within 256 entries.
    std::copy(colours[i].begin(), colours[i].end(), p.colors.begin() + 3 * (first + i));
  }
  auto nearest = [&](int r, int g, int b) {
    // With no colours, every lookup returns index 0.
    int best = INT_MAX;
    uint8_t index = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
      const int dr = r - colours[i][0], dg = g - colours[i][1], db = b - colours[i][2];
      if (dr * dr + dg * dg + db * db < best) {
        best = dr * dr + dg * dg + db * db;
        index = static_cast<uint8_t>(first + i);
      }
    }
    return index;
  };
  for (int word = 0; word < 32768; ++word) {
    // The three 5-bit fields are scaled by 8. For example, word 1057, which is (1 << 10) | (1 <<
    // 5) | 1, looks up (8, 8, 8).
    p.lookup555[word] = nearest((word >> 10) * 8, ((word >> 5) & 31) * 8, (word & 31) * 8);
  }
  for (int word = 0; word < 65536; ++word) {
    // The 6-bit green field is scaled by 4 and the 5-bit red and blue fields by 8.
    p.lookup565[word] = nearest((word >> 11) * 8, ((word >> 5) & 63) * 4, (word & 31) * 8);
  }
  if (key) {
    const uint32_t at = first + static_cast<uint32_t>(colours.size());
    p.colors[3 * at] = 255;
    p.colors[3 * at + 2] = 255;
    // The words with full red and blue fields and zero green map to the key entry, whose colour is
    // set just above.
    p.lookup555[0x7C1F] = static_cast<uint8_t>(at);
    p.lookup565[0xF81F] = static_cast<uint8_t>(at);
  }
  return p;
}

// An 8-bit terrain of one leaf with a palette.
inline TestTrn MakePaletteTerrain(const std::function<uint16_t(int, int)>& height);

// Stays between 1800 and 4330, which is well inside uint16_t.
inline uint16_t Hills(int x, int z) {
  return static_cast<uint16_t>(3000 + 700 * std::sin(x * 0.21) + 500 * std::cos(z * 0.17) +
                               13 * ((x * 7 + z * 3) % 11));
}

inline TestTrn MakePaletteTerrain(const std::function<uint16_t(int, int)>& height) {
  // A 16 x 16 target needs only level 0, so the tree is a single leaf.
  TestTrn trn = MakeTestTerrain(16, 16, height);
  trn.palette_flag = 1;
  // The four colours take indexes 10 to 13, and the key takes 14.
  trn.palette = MakeTestPalette({{1, 1, 1}, {40, 10, 10}, {10, 80, 10}, {200, 200, 200}}, 10, true);
  trn.nodes[0].texture_format = 4;
  return trn;
}

}  // namespace dunecast::testing

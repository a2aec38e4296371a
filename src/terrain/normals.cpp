#include "terrain/normals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dunecast {

namespace {

// Every target vertex (x, z) has one normal: the mean of the unit normals of the triangles
// around it in the fully refined triangulation, where a vertex with x + z even meets eight
// triangles and any other vertex four; the target's outer two rings face straight up. Each
// triangle's unit normal is worked out once and shared by its three corners. The triangle's
// edge vectors have whole-number components (cells are 256 units, samples whole numbers), so
// its cross product and squared length are exact, and its unit normal is the same value from
// whichever corner it is seen: the sums below give the very bits a corner-by-corner fan does.

// The target and which of its vertices get a computed normal.
struct Target {
  int64_t width = 0, breadth = 0;
  int64_t spacing = 256;  // between neighbouring vertices, in elevation units

  bool Computed(int64_t x, int64_t z) const {
    return width - 1 >= 2 && x >= 1 && x <= width - 2 && z >= 1 && z <= breadth - 2;
  }
  bool Holds(int64_t x, int64_t z) const { return x <= width && z <= breadth; }
};

// The leaf that holds cell (cx, cz) of the target (in leaf squares), or null.
const TerrainNode* LeafAt(const TerrainNode& root, int64_t cx, int64_t cz) {
  if (cx < 0 || cz < 0) return nullptr;
  const TerrainNode* node = &root;
  while (!node->IsLeaf()) {
    const int bits = 4 * (node->Level - 1);
    const int64_t i = cx >> bits;
    const int64_t j = cz >> bits;
    if (i >= 16 || j >= 16) return nullptr;
    cx &= (int64_t{1} << bits) - 1;
    cz &= (int64_t{1} << bits) - 1;
    node = node->Child(static_cast<int>(j * 16 + i));
    if (node == nullptr) return nullptr;
  }
  return cx == 0 && cz == 0 ? node : nullptr;
}

// Raw samples around a block of kSide x kSide vertices, one ring beyond it: entry [z + 1][x + 1]
// is the vertex (x, z) of the block. Every vertex is read from the leaf whose own cell it
// starts (a leaf's far edge comes from its neighbour), 0 where no leaf or geometry holds it.
template <int kSide>
struct Samples {
  int32_t e[kSide + 2][kSide + 2];

  // The block's first vertex is the global vertex (x0, z0).
  void Gather(const TerrainNode& root, int64_t x0, int64_t z0) {
    for (int z = -1; z <= kSide; ++z) {
      for (int x = -1; x <= kSide;) {
        const int64_t gx = x0 + x;
        const int64_t gz = z0 + z;
        // A run of vertices that one leaf holds, or that lie before the target.
        const int64_t local_x = gx >= 0 ? gx & 15 : 0;
        const int64_t length = gx >= 0 ? 16 - local_x : -gx;
        const int run = static_cast<int>(std::min<int64_t>(length, kSide + 1 - x));
        const TerrainNode* leaf = gx >= 0 && gz >= 0 ? LeafAt(root, gx >> 4, gz >> 4) : nullptr;
        const Geometry* geometry = leaf != nullptr ? leaf->Geom : nullptr;
        for (int k = 0; k < run; ++k) {
          e[z + 1][x + 1 + k] =
              geometry != nullptr
                  ? geometry->VertexGrid[(gz & 15) * kGridSide + local_x + k].Elevation
                  : 0;
        }
        x += run;
      }
    }
  }
};

// The upward unit normals of the two triangles of every cell of a Samples block (cells -1 to
// kSide - 1 of the block, entry (z + 1) * kCells + x + 1). Triangle 0 has its right angle on
// the cell's first row, triangle 1 on its second; the diagonal runs through the corners whose
// coordinates add up to an even number.
template <int kSide>
struct CellNormals {
  static constexpr int kCells = kSide + 1;
  static constexpr int kCount = kCells * kCells;
  double x[2][kCount], y[2][kCount], z[2][kCount];

  // |even_origin|: the block's first vertex has x + z even.
  void Compute(const Samples<kSide>& samples, int64_t spacing, bool even_origin) {
    // The cross products first (whole numbers), then their lengths in a loop of their own that
    // the compiler can vectorise.
    for (int cz = 0; cz < kCells; ++cz) {
      for (int cx = 0; cx < kCells; ++cx) {
        const int64_t e00 = samples.e[cz][cx], e10 = samples.e[cz][cx + 1];
        const int64_t e01 = samples.e[cz + 1][cx], e11 = samples.e[cz + 1][cx + 1];
        // Cell (cx - 1, cz - 1) of the block: its parity is that of cx + cz.
        const bool even = (((cx + cz) & 1) == 0) == even_origin;
        const int c = cz * kCells + cx;
        x[0][c] = static_cast<double>(spacing * (e00 - e10));
        z[0][c] = static_cast<double>(spacing * (even ? e10 - e11 : e00 - e01));
        x[1][c] = static_cast<double>(spacing * (e01 - e11));
        z[1][c] = static_cast<double>(spacing * (even ? e00 - e01 : e10 - e11));
      }
    }
    const double up = static_cast<double>(spacing * spacing);
    for (int t = 0; t < 2; ++t) {
      for (int c = 0; c < kCount; ++c) {
        // Every term is a whole number below 2^53: the squared length is exact.
        const double scale = 1.0 / std::sqrt(x[t][c] * x[t][c] + up * up + z[t][c] * z[t][c]);
        x[t][c] *= scale;
        y[t][c] = up * scale;
        z[t][c] *= scale;
      }
    }
  }
};

struct Normal {
  float x, y, z;
};

// The mean of a fan's unit normals, added up in the fan's order, turned to face up.
Normal MeanOf(double sx, double sy, double sz, int count) {
  const double inverse_count = 1.0 / count;
  double nx = sx * inverse_count, ny = sy * inverse_count, nz = sz * inverse_count;
  if (ny < 0.0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  return {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
}

// The fan of a vertex with x + z even: eight triangles, turning from (1, 1) through (1, 0),
// (1, -1) ... to (0, 1). Cell (x, z) of the block is entry c = (z + 1) * kCells + x + 1.
template <int kSide>
Normal EightFan(const CellNormals<kSide>& cells, int c) {
  constexpr int r = CellNormals<kSide>::kCells;
  const int below = c - r;
  auto sum = [&](const double(&v)[2][CellNormals<kSide>::kCount]) {
    double s = 0.0;
    s += v[0][c];
    s += v[1][below];
    s += v[0][below];
    s += v[0][below - 1];
    s += v[1][below - 1];
    s += v[0][c - 1];
    s += v[1][c - 1];
    s += v[1][c];
    return s;
  };
  return MeanOf(sum(cells.x), sum(cells.y), sum(cells.z), 8);
}

// The fan of any other vertex: four triangles from (1, 0) through (0, 1), (-1, 0) and
// (0, -1), which turn the other way round and so see every triangle from below.
template <int kSide>
Normal FourFan(const CellNormals<kSide>& cells, int c) {
  constexpr int r = CellNormals<kSide>::kCells;
  auto sum = [&](const double(&v)[2][CellNormals<kSide>::kCount]) {
    double s = 0.0;
    s -= v[0][c];
    s -= v[0][c - 1];
    s -= v[1][c - r - 1];
    s -= v[1][c - r];
    return s;
  };
  return MeanOf(sum(cells.x), sum(cells.y), sum(cells.z), 4);
}

template <int kSide>
Normal FanNormal(const CellNormals<kSide>& cells, int x, int z, bool even) {
  const int c = (z + 1) * CellNormals<kSide>::kCells + x + 1;
  return even ? EightFan(cells, c) : FourFan(cells, c);
}

void Store(Vertex& vertex, const Normal& normal) {
  vertex.NormalX = normal.x;
  vertex.NormalY = normal.y;
  vertex.NormalZ = normal.z;
}

constexpr Normal kUp{0.0f, 1.0f, 0.0f};

// Per leaf: the samples, the cells' triangles and the fans of its 17 x 17 vertices.
struct LeafScratch {
  Samples<kGridSide> samples;
  CellNormals<kGridSide> cells;
};

// The normals of a leaf's vertices into its geometry: computed ones, and with |ring| the
// target's outer rings (facing up) too.
void ShadeLeaf(const TerrainNode& root, const Target& target, TerrainNode& leaf, bool ring,
               LeafScratch& scratch) {
  const int64_t x0 = leaf.OriginX;
  const int64_t z0 = leaf.OriginY;
  // The computed vertices form one rectangle of the leaf's grid.
  const bool any = target.width - 1 >= 2;
  const int first_x = static_cast<int>(std::clamp<int64_t>(1 - x0, 0, kGridSide));
  const int last_x = static_cast<int>(std::clamp<int64_t>(target.width - 2 - x0, -1, 16));
  const int first_z = static_cast<int>(std::clamp<int64_t>(1 - z0, 0, kGridSide));
  const int last_z = static_cast<int>(std::clamp<int64_t>(target.breadth - 2 - z0, -1, 16));
  auto computed = [&](int x, int z) {
    return any && x >= first_x && x <= last_x && z >= first_z && z <= last_z;
  };
  Vertex* const grid = leaf.Geom->VertexGrid.data();
  if (ring) {
    for (int z = 0; z < kGridSide; ++z) {
      for (int x = 0; x < kGridSide; ++x) {
        if (!computed(x, z)) Store(grid[z * kGridSide + x], kUp);
      }
    }
  }
  if (!any || first_x > last_x || first_z > last_z) return;
  scratch.samples.Gather(root, x0, z0);
  scratch.cells.Compute(scratch.samples, target.spacing, ((x0 + z0) & 1) == 0);
  constexpr int kCells = CellNormals<kGridSide>::kCells;
  for (int z = first_z; z <= last_z; ++z) {
    // Eight-triangle and four-triangle fans alternate along the row.
    const int even_x = static_cast<int>((x0 + z0 + z) & 1);
    for (int x = first_x; x <= last_x; ++x) {
      const int c = (z + 1) * kCells + x + 1;
      const bool even = ((x ^ even_x) & 1) == 0;
      Store(grid[z * kGridSide + x], even ? EightFan(scratch.cells, c) : FourFan(scratch.cells, c));
    }
  }
}

// The normal of one target vertex, for the coarse grids of interior nodes.
Normal PointNormal(const TerrainNode& root, const Target& target, int64_t x, int64_t z) {
  if (!target.Computed(x, z)) return kUp;
  Samples<1> samples;
  samples.Gather(root, x, z);
  CellNormals<1> cells;
  cells.Compute(samples, target.spacing, ((x + z) & 1) == 0);
  return FanNormal(cells, 0, 0, ((x + z) & 1) == 0);
}

// The tree cut into pieces of work: every level-1 node with its leaves (the root alone when
// it is a leaf), the nodes above them, and the leaves whose geometry other leaves share.
struct Work {
  std::vector<TerrainNode*> units;
  std::vector<TerrainNode*> upper;
  std::vector<TerrainNode*> shared_leaves;
  std::vector<uint8_t> shared;  // by geometry number: used by more than one node

  bool IsShared(const TerrainNode& node) const {
    const size_t number = static_cast<size_t>(std::abs(int64_t{node.GeometryIndex})) - 1;
    return number < shared.size() && shared[number] != 0;
  }
};

void CopyNormal(const Vertex& from, Vertex& to) {
  to.NormalX = from.NormalX;
  to.NormalY = from.NormalY;
  to.NormalZ = from.NormalZ;
}

// An interior node's grid samples the target every cell of its own; vertices beyond the
// target keep what they have. Its vertices are corners of leaves: a leaf shaded for itself
// alone (or reused) already holds their normals.
void ShadeInterior(const TerrainNode& root, const Target& target, TerrainNode& node,
                   const Work& work, const ReusedLeaves* reused) {
  const int bits = 4 * node.Level;
  const int64_t x0 = int64_t{node.OriginX} << bits;
  const int64_t z0 = int64_t{node.OriginY} << bits;
  for (int z = 0; z < kGridSide; ++z) {
    for (int x = 0; x < kGridSide; ++x) {
      const int64_t gx = x0 + (int64_t{x} << bits);
      const int64_t gz = z0 + (int64_t{z} << bits);
      if (!target.Holds(gx, gz)) continue;
      Vertex& vertex = node.Geom->VertexGrid[z * kGridSide + x];
      const TerrainNode* leaf = LeafAt(root, gx >> 4, gz >> 4);
      if (leaf != nullptr && leaf->Geom != nullptr && !work.IsShared(*leaf)) {
        CopyNormal(LeafCorner(*leaf, 0, 0, reused), vertex);
      } else {
        Store(vertex, PointNormal(root, target, gx, gz));
      }
    }
  }
}

bool Reused(const TerrainNode& leaf, const ReusedLeaves* reused) {
  return reused != nullptr && reused->Find(leaf) != nullptr;
}

void Prefetch(const Geometry& geometry) {
  const char* bytes = reinterpret_cast<const char*>(geometry.VertexGrid.data());
  for (size_t at = 0; at < sizeof geometry.VertexGrid; at += 64) __builtin_prefetch(bytes + at);
}

template <typename Visit>
void ForEachNode(TerrainNode& node, Visit& visit) {
  visit(node);
  if (node.IsLeaf()) return;
  for (auto& child : *node.Children) {
    if (child) ForEachNode(*child, visit);
  }
}

// The same for a level-1 node, whose vertices are corners of its leaves: a leaf shaded for
// itself alone already holds their normals.
void ShadeLevelOne(const TerrainNode& root, const Target& target, TerrainNode& node,
                   const Work& work, const ReusedLeaves* reused) {
  const int64_t x0 = int64_t{node.OriginX} << 4;
  const int64_t z0 = int64_t{node.OriginY} << 4;
  for (int z = 0; z < kGridSide; ++z) {
    for (int x = 0; x < kGridSide; ++x) {
      const int64_t gx = x0 + x * 16;
      const int64_t gz = z0 + z * 16;
      if (!target.Holds(gx, gz)) continue;
      Vertex& vertex = node.Geom->VertexGrid[z * kGridSide + x];
      const TerrainNode* leaf = node.Child(std::min(z, 15) * 16 + std::min(x, 15));
      if (leaf != nullptr && leaf->Geom != nullptr && !work.IsShared(*leaf)) {
        CopyNormal(LeafCorner(*leaf, x == 16 ? 16 : 0, z == 16 ? 16 : 0, reused), vertex);
      } else {
        Store(vertex, PointNormal(root, target, gx, gz));
      }
    }
  }
}

Work PlanWork(TerrainNode& root) {
  Work work;
  auto mark = [&work](TerrainNode& node) {
    if (node.Geom == nullptr || node.GeometryIndex >= 0) return;
    const size_t number = static_cast<size_t>(-int64_t{node.GeometryIndex}) - 1;
    if (number >= work.shared.size()) work.shared.resize(number + 1, 0);
    work.shared[number] = 1;
  };
  ForEachNode(root, mark);
  auto sort = [&work](TerrainNode& node) {
    if (node.Level == 1 || (node.Level == 0 && node.Parent == nullptr)) work.units.push_back(&node);
    if (node.Level >= 2 && node.Geom != nullptr) work.upper.push_back(&node);
    if (node.Level == 0 && node.Geom != nullptr && work.IsShared(node)) {
      work.shared_leaves.push_back(&node);
    }
  };
  ForEachNode(root, sort);
  return work;
}

// A geometry shared by several leaves keeps, at each vertex, the normal computed last in the
// order of the target's columns (x, then z): that of its user furthest along, among those
// where the normal is computed at all.
void ShadeSharedLeaves(const TerrainNode& root, const Target& target,
                       std::vector<TerrainNode*>& leaves, LeafScratch& scratch,
                       const JobControl& job) {
  for (TerrainNode* leaf : leaves) {
    for (Vertex& vertex : leaf->Geom->VertexGrid) Store(vertex, kUp);
  }
  std::sort(leaves.begin(), leaves.end(), [](const TerrainNode* a, const TerrainNode* b) {
    return a->OriginX != b->OriginX ? a->OriginX < b->OriginX : a->OriginY < b->OriginY;
  });
  for (TerrainNode* leaf : leaves) {
    if (job.StopRequested()) return;
    ShadeLeaf(root, target, *leaf, false, scratch);
    job.Advance();
  }
}

}  // namespace

void CalculateNormals(TerrainNode& root, int32_t target_width, int32_t target_breadth,
                      ThreadPool* pool, const JobControl& job, const ReusedLeaves* reused) {
  Target target;
  target.width = target_width;
  target.breadth = target_breadth;
  target.spacing = int64_t{1} << (root.CellShift - 4 * root.Level);
  Work work = PlanWork(root);

  PoolOrOneThread threads(pool);
  std::vector<LeafScratch> scratch(static_cast<size_t>(threads->Threads()));
  threads->ForEach(work.units.size(), 1, [&](size_t begin, size_t end, int worker) {
    LeafScratch& own = scratch[static_cast<size_t>(worker)];
    for (size_t u = begin; u < end; ++u) {
      TerrainNode& unit = *work.units[u];
      if (unit.IsLeaf()) {
        if (job.StopRequested()) return;
        if (unit.Geom != nullptr && !work.IsShared(unit)) {
          if (!Reused(unit, reused)) ShadeLeaf(root, target, unit, true, own);
          job.Advance();
        }
        continue;
      }
      for (int slot = 0; slot < 256; ++slot) {
        TerrainNode* leaf = unit.Child(slot);
        if (leaf == nullptr || leaf->Geom == nullptr || work.IsShared(*leaf)) continue;
        if (job.StopRequested()) return;
        // The next leaf's block comes from memory while this one is worked out.
        if (TerrainNode* next = slot + 1 < 256 ? unit.Child(slot + 1) : nullptr;
            next != nullptr && next->Geom != nullptr) {
          Prefetch(*next->Geom);
        }
        if (!Reused(*leaf, reused)) ShadeLeaf(root, target, *leaf, true, own);
        job.Advance();
      }
      if (unit.Geom != nullptr) {
        ShadeLevelOne(root, target, unit, work, reused);
        job.Advance();
      }
    }
  });
  for (TerrainNode* node : work.upper) {
    if (job.StopRequested()) return;
    ShadeInterior(root, target, *node, work, reused);
    job.Advance();
  }
  ShadeSharedLeaves(root, target, work.shared_leaves, scratch[0], job);
}

}  // namespace dunecast

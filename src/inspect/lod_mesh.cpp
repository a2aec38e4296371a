#include "inspect/lod_mesh.h"

#include <algorithm>
#include <unordered_map>

#include "format/delta_codes.h"

namespace dunecast {

namespace {

using VertexSet = LodVertexSet;

constexpr int Index(int column, int row) {
  return row * kGridSide + column;
}

bool Inside(int column, int row) {
  return column >= 0 && column < kGridSide && row >= 0 && row < kGridSide;
}

// One of the two triangulations of a grid: for each vertex the vertices whose triangles must
// be split before its own can be, and the two triangles the recursion starts from.
struct Bintree {
  std::array<std::array<int16_t, 2>, kGridVertices> parents;
  std::vector<uint16_t> fine_to_coarse;  // every vertex after all that it is a parent of
  // Right-angle vertex, then the ends of the hypotenuse.
  std::array<std::array<uint16_t, 3>, 2> roots;
};

Bintree BuildBintree(int32_t child_index, bool main_diagonal) {
  Bintree tree;
  for (auto& parents : tree.parents) parents = {-1, -1};
  std::array<int, kGridVertices> hypotenuse{};  // squared length; 0 for the corners
  for (const DeltaStep& step : TriangulationSteps(child_index)) {
    const int mx = step.midpoint % kGridSide, mz = step.midpoint / kGridSide;
    const int hx = (step.end_b % kGridSide - step.end_a % kGridSide) / 2;
    const int hz = (step.end_b / kGridSide - step.end_a / kGridSide) / 2;
    hypotenuse[step.midpoint] = 4 * (hx * hx + hz * hz);
    // The right angles of the triangles on either side of the hypotenuse: its midpoint moved
    // by half the hypotenuse, turned a quarter either way. One of them lies outside the grid
    // when the hypotenuse is on the grid's edge.
    int found = 0;
    for (const int sign : {1, -1}) {
      const int ax = mx - sign * hz, az = mz + sign * hx;
      if (Inside(ax, az)) tree.parents[step.midpoint][found++] = Index(ax, az);
    }
  }
  for (int v = 0; v < kGridVertices; ++v) {
    if (hypotenuse[v] > 0) tree.fine_to_coarse.push_back(static_cast<uint16_t>(v));
  }
  // A parent's hypotenuse is longer than its children's.
  std::stable_sort(tree.fine_to_coarse.begin(), tree.fine_to_coarse.end(),
                   [&](uint16_t a, uint16_t b) { return hypotenuse[a] < hypotenuse[b]; });
  constexpr uint16_t kSouthWest = Index(0, 0), kSouthEast = Index(16, 0);
  constexpr uint16_t kNorthWest = Index(0, 16), kNorthEast = Index(16, 16);
  if (main_diagonal) {
    tree.roots = {{{kNorthWest, kNorthEast, kSouthWest}, {kSouthEast, kSouthWest, kNorthEast}}};
  } else {
    tree.roots = {{{kSouthWest, kSouthEast, kNorthWest}, {kNorthEast, kNorthWest, kSouthEast}}};
  }
  return tree;
}

const Bintree& BintreeFor(int32_t child_index) {
  static const Bintree main_tree = BuildBintree(0, true);
  static const Bintree cross_tree = BuildBintree(1, false);
  return UsesMainDiagonal(child_index) ? main_tree : cross_tree;
}

VertexSet OwnVertices(const LodGrid& grid, double max_error) {
  VertexSet kept;
  if (max_error <= 0) {
    kept.set();
    return kept;
  }
  for (int v = 0; v < kGridVertices; ++v) kept[v] = grid.error[v] > max_error;
  for (const int corner : {Index(0, 0), Index(16, 0), Index(0, 16), Index(16, 16)}) {
    kept.set(corner);
  }
  if (grid.columns_inside >= 1 && grid.columns_inside < kGridSide) {
    for (int row = 0; row < kGridSide; ++row) kept.set(Index(grid.columns_inside - 1, row));
  }
  if (grid.rows_inside >= 1 && grid.rows_inside < kGridSide) {
    for (int column = 0; column < kGridSide; ++column)
      kept.set(Index(column, grid.rows_inside - 1));
  }
  return kept;
}

// Adds every vertex that the kept ones need; one pass, since parents come later.
void Close(const Bintree& tree, VertexSet* kept) {
  for (const uint16_t v : tree.fine_to_coarse) {
    if (!(*kept)[v]) continue;
    for (const int16_t parent : tree.parents[v]) {
      if (parent >= 0) kept->set(static_cast<size_t>(parent));
    }
  }
}

// The four sides of a grid: the step to the neighbour and the vertex at position i along the
// side, here and on the neighbour's facing side.
struct Side {
  int column_step, row_step;
  int (*here)(int i);
  int (*there)(int i);
};
constexpr Side kSides[4] = {
    {-1, 0, [](int i) { return Index(0, i); }, [](int i) { return Index(16, i); }},
    {1, 0, [](int i) { return Index(16, i); }, [](int i) { return Index(0, i); }},
    {0, -1, [](int i) { return Index(i, 0); }, [](int i) { return Index(i, 16); }},
    {0, 1, [](int i) { return Index(i, 16); }, [](int i) { return Index(i, 0); }},
};

// Gives the neighbour the edge vertices kept here; true when it gained any.
bool ShareSide(const Side& side, const VertexSet& here, VertexSet* there) {
  bool gained = false;
  for (int i = 0; i < kGridSide; ++i) {
    if (here[side.here(i)] && !(*there)[side.there(i)]) {
      there->set(side.there(i));
      gained = true;
    }
  }
  return gained;
}

class Triangulator {
 public:
  Triangulator(const VertexSet& kept, const LodPlace& grid, LodGridMesh* mesh)
      : kept_(kept), grid_(grid), mesh_(mesh) {}

  // The triangle with its right angle at |c| and its hypotenuse from |a| to |b|.
  void Split(int c, int a, int b) {
    const int ax = a % kGridSide, az = a / kGridSide, bx = b % kGridSide, bz = b / kGridSide;
    if ((ax + bx) % 2 == 0 && (az + bz) % 2 == 0) {
      const int m = Index((ax + bx) / 2, (az + bz) / 2);
      if (kept_[m]) {
        Split(m, a, c);
        Split(m, c, b);
        return;
      }
    }
    Emit(c, a, b);
  }

 private:
  bool Drawn(int v) const {
    return v % kGridSide < grid_.columns_inside && v / kGridSide < grid_.rows_inside;
  }

  void Emit(int c, int a, int b) {
    if (!Drawn(a) || !Drawn(b) || !Drawn(c)) return;
    const int cx = c % kGridSide, cz = c / kGridSide;
    const int turn =
        (a % kGridSide - cx) * (b / kGridSide - cz) - (a / kGridSide - cz) * (b % kGridSide - cx);
    if (turn < 0) std::swap(a, b);
    mesh_->triangles.push_back(
        {static_cast<uint16_t>(c), static_cast<uint16_t>(a), static_cast<uint16_t>(b)});
    mesh_->used[c] = true;
    mesh_->used[a] = true;
    mesh_->used[b] = true;
  }

  const VertexSet& kept_;
  const LodPlace& grid_;
  LodGridMesh* mesh_;
};

// Places come from 32-bit node origins.
uint64_t PlaceKey(int64_t column, int64_t row) {
  return static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32 | static_cast<uint32_t>(column);
}

}  // namespace

LodVertexSet RequiredVertices(const LodGrid& grid, double max_error) {
  return OwnVertices(grid, max_error);
}

void JoinGrids(std::span<const LodPlace> grids, std::span<LodVertexSet> kept) {
  const size_t count = grids.size();
  std::unordered_map<uint64_t, size_t> at_place;
  at_place.reserve(count);
  for (size_t g = 0; g < count; ++g) at_place.emplace(PlaceKey(grids[g].column, grids[g].row), g);
  // Until every grid is closed and agrees with its neighbours on their shared edges.
  std::vector<size_t> pending(count);
  std::vector<char> is_pending(count, 1);
  for (size_t g = 0; g < count; ++g) pending[g] = count - 1 - g;
  while (!pending.empty()) {
    const size_t g = pending.back();
    pending.pop_back();
    is_pending[g] = 0;
    Close(BintreeFor(grids[g].child_index), &kept[g]);
    for (const Side& side : kSides) {
      const auto found =
          at_place.find(PlaceKey(grids[g].column + side.column_step, grids[g].row + side.row_step));
      if (found == at_place.end()) continue;
      const size_t neighbour = found->second;
      if (ShareSide(side, kept[g], &kept[neighbour]) && !is_pending[neighbour]) {
        pending.push_back(neighbour);
        is_pending[neighbour] = 1;
      }
    }
  }
}

namespace {

LodGridMesh Triangulate(const LodPlace& place, const LodVertexSet& kept) {
  LodGridMesh mesh;
  Triangulator triangulator(kept, place, &mesh);
  for (const auto& root : BintreeFor(place.child_index).roots) {
    triangulator.Split(root[0], root[1], root[2]);
  }
  return mesh;
}

}  // namespace

LodGridMesh TriangulateGrid(const LodPlace& place, const LodVertexSet& kept) {
  // Every vertex kept, every vertex inside: one of two meshes, made once (a whole level of
  // leaves is triangulated several times over while it is written).
  if (kept.all() && place.columns_inside >= kGridSide && place.rows_inside >= kGridSide) {
    static const LodGridMesh main_full =
        Triangulate({0, 0, 0, kGridSide, kGridSide}, LodVertexSet().set());
    static const LodGridMesh cross_full =
        Triangulate({0, 0, 1, kGridSide, kGridSide}, LodVertexSet().set());
    return UsesMainDiagonal(place.child_index) ? main_full : cross_full;
  }
  return Triangulate(place, kept);
}

std::vector<LodGridMesh> SimplifyGrids(std::span<const LodGrid> grids, double max_error) {
  std::vector<LodPlace> places(grids.begin(), grids.end());
  std::vector<LodVertexSet> kept(grids.size());
  for (size_t g = 0; g < grids.size(); ++g) kept[g] = OwnVertices(grids[g], max_error);
  JoinGrids(places, kept);
  std::vector<LodGridMesh> meshes;
  meshes.reserve(grids.size());
  for (size_t g = 0; g < grids.size(); ++g) meshes.push_back(TriangulateGrid(places[g], kept[g]));
  return meshes;
}

}  // namespace dunecast

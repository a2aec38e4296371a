#pragma once
// A view-independent simplification of the 17 x 17 vertex grids of one tree level, from the
// importance the file gives each vertex.
//
// Each grid is the triangle bintree that its delta codes were computed on: two right
// triangles split along the diagonal its ChildIndex chooses, each split again at the midpoint
// of its hypotenuse down to single cells. A vertex is the midpoint of one hypotenuse; keeping
// it splits the triangles on both sides of that hypotenuse, which exist only when the
// vertices that split their parents are kept too. Keeping every such parent (recursively)
// gives a triangulation without T-junctions inside a grid. Grids of one level meet edge to
// edge; a vertex on a shared edge is kept on both sides as soon as either side keeps it, and
// what that forces inside each grid is followed until both sides agree, so that neighbouring
// grids share every edge vertex and no crack can open between them.

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "format/trn_layout.h"

namespace dunecast {

// Where a grid lies and how it is cut: all that joining it to its neighbours and triangulating
// it need, without its errors.
struct LodPlace {
  // The grid's place among the grids of its level: neighbours differ by one.
  int64_t column = 0;
  int64_t row = 0;
  // Chooses the diagonal: ChildIndex AND 17 of 0 or 17 cuts from vertex (0, 0) to (16, 16).
  int32_t child_index = 0;
  // The vertices with column < columns_inside and row < rows_inside lie inside the terrain; a
  // grid that reaches beyond it draws only the triangles inside, and keeps every vertex of its
  // last inside column and row so that the triangles there end exactly on them.
  int columns_inside = kGridSide;
  int rows_inside = kGridSide;
};

struct LodGrid : LodPlace {
  // What leaving each vertex out would cost (row-major, row = z); compared with the error
  // allowed. The four corners are always kept.
  std::array<float, kGridVertices> error{};
};

using LodVertexSet = std::bitset<kGridVertices>;

struct LodGridMesh {
  std::bitset<kGridVertices> used;  // vertices that the triangles use
  // Vertex indices (row x 17 + column), counter-clockwise with columns to the right and rows
  // upwards.
  std::vector<std::array<uint16_t, 3>> triangles;
};

// Keeps the vertices whose error exceeds |max_error| (every vertex when it is 0 or less), with
// what they need for a triangulation without cracks. Grids that lie on the same place are not
// joined to each other. One result per grid, in order.
std::vector<LodGridMesh> SimplifyGrids(std::span<const LodGrid> grids, double max_error);

// SimplifyGrids in three steps, for a caller that cannot hold every grid's errors at once:
// the vertices one grid asks for on its own (every vertex when |max_error| is 0 or less);
LodVertexSet RequiredVertices(const LodGrid& grid, double max_error);
// what they force, inside each grid and across the edges between neighbours;
void JoinGrids(std::span<const LodPlace> places, std::span<LodVertexSet> kept);
// and the triangles of one grid over its joined vertices.
LodGridMesh TriangulateGrid(const LodPlace& place, const LodVertexSet& kept);

}  // namespace dunecast

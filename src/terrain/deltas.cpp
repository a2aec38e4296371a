#include "terrain/deltas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "format/delta_codes.h"
#include "terrain/terrain_tree.h"

namespace dunecast {

namespace {

// The node's codes by its diagonal, its DeltaOrder by ascending code (equal codes in vertex
// order: a counting sort, stable and with no scratch beyond the counts) and its DeltaIndex
// from the same counts. Returns the least and greatest raw sample.
std::pair<uint16_t, uint16_t> TriangulateGeometry(Geometry& geometry, int32_t child_index) {
  std::array<uint16_t, kGridVertices> elevations;
  uint16_t least = 65535, greatest = 0;
  for (int v = 0; v < kGridVertices; ++v) {
    elevations[v] = geometry.VertexGrid[v].Elevation;
    least = std::min(least, elevations[v]);
    greatest = std::max(greatest, elevations[v]);
  }
  const std::array<uint8_t, kGridVertices> codes = TriangulateDeltaCodes(elevations, child_index);
  std::array<uint16_t, 257> start{};
  for (int v = 0; v < kGridVertices; ++v) {
    geometry.VertexGrid[v].DeltaCode = codes[v];
    ++start[codes[v] + 1];
  }
  for (int k = 1; k <= 256; ++k) start[k] = static_cast<uint16_t>(start[k] + start[k - 1]);
  for (int k = 0; k < 256; ++k) geometry.DeltaIndex[k] = start[k];
  for (int v = 0; v < kGridVertices; ++v) {
    geometry.DeltaOrder[start[codes[v]]++] = static_cast<uint16_t>(v);
  }
  geometry.DeltaOrder[kGridVertices] = 0;
  return {least, greatest};
}

// The node's scaled elevations take their least and greatest values at its least and greatest
// raw samples (scaling is monotonic), the other way round under a negative multiplier.
void WidenRange(TerrainNode& node, uint16_t least, uint16_t greatest) {
  auto widen = [&node](int32_t scaled) {
    if (scaled > node.MaxElevation) node.MaxElevation = scaled;
    if (scaled < node.MinElevation) node.MinElevation = scaled;
  };
  if (!std::isfinite(node.Base) || !std::isfinite(node.VerticalMultiplier)) {
    for (const Vertex& vertex : node.Geom->VertexGrid) {
      widen(ScaledElevation(vertex.Elevation, node.Base, node.VerticalMultiplier));
    }
    return;
  }
  widen(ScaledElevation(least, node.Base, node.VerticalMultiplier));
  widen(ScaledElevation(greatest, node.Base, node.VerticalMultiplier));
}

std::pair<uint16_t, uint16_t> RawRange(const Geometry& geometry) {
  uint16_t least = 65535, greatest = 0;
  for (const Vertex& vertex : geometry.VertexGrid) {
    least = std::min(least, vertex.Elevation);
    greatest = std::max(greatest, vertex.Elevation);
  }
  return {least, greatest};
}

// The greatest decoded delta of the node's geometry in scaled units: that of its greatest code.
int32_t OwnDeltaMax(const TerrainNode& node) {
  uint8_t greatest = 0;
  for (const Vertex& vertex : node.Geom->VertexGrid)
    greatest = std::max(greatest, vertex.DeltaCode);
  const float multiplier = std::fabs(node.VerticalMultiplier);
  return TruncateToInt32(static_cast<double>(DeltaDecodeTable()[greatest]) * multiplier);
}

template <typename Visit>
void PostOrder(TerrainNode& node, Visit& visit) {
  if (!node.IsLeaf()) {
    for (auto& child : *node.Children) {
      if (child) PostOrder(*child, visit);
    }
  }
  visit(node);
}

// The tree in pieces that can be worked on side by side: every level-1 node with its leaves
// (the root alone when it is a leaf), and the nodes above them in post-order.
struct Pieces {
  std::vector<TerrainNode*> units;
  std::vector<TerrainNode*> upper;
};

Pieces CutTree(TerrainNode& root) {
  Pieces pieces;
  if (root.Level <= 1) {
    pieces.units.push_back(&root);
    return pieces;
  }
  auto sort = [&pieces](TerrainNode& node) {
    if (node.Level == 1) pieces.units.push_back(&node);
    if (node.Level >= 2) pieces.upper.push_back(&node);
  };
  PostOrder(root, sort);
  return pieces;
}

// Runs |visit| on every node in post-order: the units side by side, then the nodes above.
// Nodes are skipped once the job is asked to stop; each one with a geometry advances it.
template <typename Visit>
void VisitPostOrder(TerrainNode& root, ThreadPool* pool, const JobControl& job, Visit visit) {
  Pieces pieces = CutTree(root);
  auto counted = [&](TerrainNode& node) {
    if (job.StopRequested()) return;
    visit(node);
    if (node.Geom != nullptr) job.Advance();
  };
  auto run_unit = [&](size_t begin, size_t end, int) {
    for (size_t u = begin; u < end; ++u) PostOrder(*pieces.units[u], counted);
  };
  PoolOrOneThread(pool)->ForEach(pieces.units.size(), 1, run_unit);
  for (TerrainNode* node : pieces.upper) counted(*node);
}

// By geometry number, the node whose triangulation a shared geometry keeps: the last of its
// users in post-order. Null for a geometry only one node uses.
std::vector<const TerrainNode*> LastUsers(TerrainNode& root) {
  std::vector<const TerrainNode*> last;
  bool shared = false;
  auto find_shared = [&shared](TerrainNode& node) { shared = shared || node.GeometryIndex < 0; };
  PostOrder(root, find_shared);
  if (!shared) return last;
  auto note = [&last](TerrainNode& node) {
    if (node.Geom == nullptr) return;
    const size_t number = static_cast<size_t>(std::abs(int64_t{node.GeometryIndex})) - 1;
    if (number >= last.size()) last.resize(number + 1, nullptr);
    last[number] = &node;
  };
  PostOrder(root, note);
  return last;
}

const ReusedLeaf* ReusedEntry(const TerrainNode& node, const ReusedLeaves* reused) {
  return reused != nullptr ? reused->Find(node) : nullptr;
}

}  // namespace

void TriangulateDeltas(TerrainNode& root, ThreadPool* pool, const JobControl& job,
                       const ReusedLeaves* reused) {
  const std::vector<const TerrainNode*> last_users = LastUsers(root);
  auto keeps_codes = [&last_users](const TerrainNode& node) {
    if (last_users.empty()) return true;
    const size_t number = static_cast<size_t>(std::abs(int64_t{node.GeometryIndex})) - 1;
    return last_users[number] == &node;
  };
  VisitPostOrder(root, pool, job, [&](TerrainNode& node) {
    if (!node.IsLeaf()) {
      for (auto& child : *node.Children) {
        if (!child) continue;
        if (child->MaxElevation > node.MaxElevation) node.MaxElevation = child->MaxElevation;
        if (child->MinElevation < node.MinElevation) node.MinElevation = child->MinElevation;
      }
    }
    if (node.Geom == nullptr) return;
    if (const ReusedLeaf* entry = ReusedEntry(node, reused)) {
      node.MinElevation = std::min(node.MinElevation, entry->MinElevation);
      node.MaxElevation = std::max(node.MaxElevation, entry->MaxElevation);
      return;
    }
    // Other users of a shared geometry only read its elevations, which no triangulation changes.
    const auto [least, greatest] =
        keeps_codes(node) ? TriangulateGeometry(*node.Geom, node.ChildIndex) : RawRange(*node.Geom);
    WidenRange(node, least, greatest);
  });
}

void CalculateDeltaMax(TerrainNode& root, ThreadPool* pool, const JobControl& job,
                       const ReusedLeaves* reused) {
  VisitPostOrder(root, pool, job, [reused](TerrainNode& node) {
    node.DeltaMax = 0;
    if (!node.IsLeaf()) {
      for (auto& child : *node.Children) {
        if (child && child->DeltaMax > node.DeltaMax) node.DeltaMax = child->DeltaMax;
      }
    }
    if (node.Geom == nullptr) return;
    const ReusedLeaf* entry = ReusedEntry(node, reused);
    const int32_t own = entry != nullptr ? entry->DeltaMax : OwnDeltaMax(node);
    if (own > node.DeltaMax) node.DeltaMax = own;
  });
}

}  // namespace dunecast

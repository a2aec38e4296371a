#include "terrain/normals.h"

#include <cmath>

#include "terrain/terrain_tree.h"

namespace dunecast {

namespace {

// Computed in double; only the stored normal is rounded to f32.
struct Vec3 {
  double x, y, z;
};

inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Fans of the fully refined triangulation: a vertex with x + z even meets eight triangles,
// any other vertex four.
constexpr int kEightFan[8][2] = {{1, 1},   {1, 0},  {1, -1}, {0, -1},
                                 {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
constexpr int kFourFan[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

}  // namespace

void CalculateNormals(TerrainNode& root, int32_t target_width, int32_t target_breadth,
                      const JobControl& job) {
  for (int32_t x = 0; x <= target_width; ++x) {
    if (job.StopRequested()) return;
    for (int32_t z = 0; z <= target_breadth; ++z) SetVertexNormal(root, x, z, 0.0f, 1.0f, 0.0f);
  }
  const double spacing = static_cast<float>(1 << (root.CellShift - 4 * root.Level));
  if (target_width - 1 < 2) return;

  Vec3 edges[8];
  for (int32_t x = 1; x <= target_width - 2; ++x) {
    if (job.StopRequested()) return;
    for (int32_t z = 1; z <= target_breadth - 2; ++z) {
      const double h0 = GetVertexElevation(root, x, z);
      const bool eight = ((x + z) & 1) == 0;
      const int count = eight ? 8 : 4;
      const int(*fan)[2] = eight ? kEightFan : kFourFan;
      for (int k = 0; k < count; ++k) {
        const int i = fan[k][0];
        const int j = fan[k][1];
        const double h = GetVertexElevation(root, x + i, z + j);
        edges[k] = {i * spacing, h - h0, j * spacing};
      }
      Vec3 sum{0.0, 0.0, 0.0};
      for (int k = 0; k < count; ++k) {
        const Vec3 q = Cross(edges[k], edges[(k + 1) % count]);
        const double scale = 1.0 / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        sum.x += q.x * scale;
        sum.y += q.y * scale;
        sum.z += q.z * scale;
      }
      const double inverse_count = 1.0 / count;
      Vec3 normal{sum.x * inverse_count, sum.y * inverse_count, sum.z * inverse_count};
      if (normal.y < 0.0) normal = {-normal.x, -normal.y, -normal.z};
      SetVertexNormal(root, x, z, static_cast<float>(normal.x), static_cast<float>(normal.y),
                      static_cast<float>(normal.z));
    }
    job.Advance();
  }
}

}  // namespace dunecast

#pragma once
// A heightmap stretched over the target grid. Target vertex (0, 0) lies on the centre of the
// raster's south-west pixel and vertex (width, breadth) on the centre of its north-east pixel;
// x grows east and y north. Where the raster has two or more pixels per grid cell, a vertex
// takes the mean of the pixels around it, so that nothing between the vertices is skipped;
// otherwise it is interpolated between the four nearest pixels.

#include <vector>

namespace dunecast {

class HeightmapSampler {
 public:
  // |heights| (row 0 north) must outlive the sampler.
  HeightmapSampler(const std::vector<float>& heights, int raster_width, int raster_height,
                   int width, int breadth);

  // The height at target vertex (x, y); positions beyond the target are held to its edge.
  double VertexHeight(int x, int y) const;

 private:
  double Pixel(int column, int row) const;
  double Bilinear(double column, double row) const;
  double BoxMean(double column, double row) const;

  const std::vector<float>& heights_;
  int raster_width_;
  int raster_height_;
  int width_;
  int breadth_;
  double pixels_per_cell_x_;
  double pixels_per_cell_y_;
  bool box_;
};

}  // namespace dunecast

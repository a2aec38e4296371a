#pragma once
// Reading back the glTF models the export writes: the model with its pictures decoded,
// accessor values, triangles with their corners, and the check that a mesh has no crack.

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/png_reader.h"

namespace dunecast::testing {

// PNG pictures are decoded by the test's own reader.
inline bool LoadPicture(tinygltf::Image* image, const int, std::string* error, std::string*, int,
                        int, const unsigned char* bytes, int size, void*) {
  const std::optional<RgbImage> decoded = testing::DecodePng({bytes, static_cast<size_t>(size)});
  if (!decoded) {
    *error = "not a PNG picture";
    return false;
  }
  image->width = decoded->width;
  image->height = decoded->height;
  image->component = 3;
  image->bits = 8;
  image->image = decoded->rgb;
  return true;
}

inline std::optional<tinygltf::Model> LoadGlb(const std::vector<uint8_t>& glb) {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(LoadPicture, nullptr);
  tinygltf::Model model;
  std::string error, warning;
  if (!loader.LoadBinaryFromMemory(&model, &error, &warning, glb.data(),
                                   static_cast<unsigned>(glb.size()))) {
    ADD_FAILURE() << error;
    return std::nullopt;
  }
  return model;
}

// The values of an accessor, whatever its stride, as T.
template <typename T>
std::vector<T> Values(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& accessor = model.accessors.at(static_cast<size_t>(index));
  const tinygltf::BufferView& view = model.bufferViews.at(static_cast<size_t>(accessor.bufferView));
  const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
  const size_t stride = view.byteStride != 0 ? view.byteStride : components * sizeof(T);
  const uint8_t* base = model.buffers[0].data.data() + view.byteOffset + accessor.byteOffset;
  std::vector<T> values;
  for (size_t i = 0; i < accessor.count; ++i) {
    for (int c = 0; c < components; ++c) {
      T value;
      std::memcpy(&value, base + i * stride + c * sizeof(T), sizeof(T));
      values.push_back(value);
    }
  }
  return values;
}

struct Vertex {
  float position[3];
  float normal[3];
};

struct Triangle {
  Vertex corners[3];
};

inline std::vector<Triangle> Triangles(const tinygltf::Model& model) {
  std::vector<Triangle> triangles;
  for (const tinygltf::Primitive& primitive : model.meshes.at(0).primitives) {
    const std::vector<float> positions = Values<float>(model, primitive.attributes.at("POSITION"));
    const std::vector<float> normals = Values<float>(model, primitive.attributes.at("NORMAL"));
    const std::vector<uint16_t> indices = Values<uint16_t>(model, primitive.indices);
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
      Triangle& triangle = triangles.emplace_back();
      for (int k = 0; k < 3; ++k) {
        for (int axis = 0; axis < 3; ++axis) {
          triangle.corners[k].position[axis] = positions[indices[i + k] * 3 + axis];
          triangle.corners[k].normal[axis] = normals[indices[i + k] * 3 + axis];
        }
      }
    }
  }
  return triangles;
}

// Welds vertices by their place on the ground: every edge inside the terrain is shared by
// exactly two triangles (no crack, no T-junction), and only the outline has edges of one.
inline void ExpectWatertight(const tinygltf::Model& model, double width, double breadth) {
  // A place on the ground by the exact bits of its x and z (+ 0.0f: -0 and 0 are one place).
  auto place = [](const Vertex& v) {
    const float x = v.position[0] + 0.0f, z = v.position[2] + 0.0f;
    uint32_t bits[2];
    std::memcpy(&bits[0], &x, 4);
    std::memcpy(&bits[1], &z, 4);
    return static_cast<uint64_t>(bits[0]) << 32 | bits[1];
  };
  auto coordinates = [](uint64_t p) {
    const uint32_t bits[2] = {static_cast<uint32_t>(p >> 32), static_cast<uint32_t>(p)};
    float xz[2];
    std::memcpy(xz, bits, 8);
    return std::array<float, 2>{xz[0], xz[1]};
  };
  struct EdgeHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& e) const {
      return std::hash<uint64_t>()(e.first * 0x9E3779B97F4A7C15ull ^ e.second);
    }
  };
  const std::vector<Triangle> triangles = Triangles(model);
  std::unordered_map<std::pair<uint64_t, uint64_t>, int, EdgeHash> edges;
  edges.reserve(triangles.size() * 2);
  for (const Triangle& t : triangles) {
    for (int k = 0; k < 3; ++k) {
      uint64_t a = place(t.corners[k]), b = place(t.corners[(k + 1) % 3]);
      if (b < a) std::swap(a, b);
      ++edges[{a, b}];
    }
  }
  const float east = static_cast<float>(width), north = static_cast<float>(-breadth);
  size_t wrong = 0;
  for (const auto& [edge, count] : edges) {
    const std::array<float, 2> a = coordinates(edge.first), b = coordinates(edge.second);
    const bool outline = (a[0] == b[0] && (a[0] == 0.0f || a[0] == east)) ||
                         (a[1] == b[1] && (a[1] == 0.0f || a[1] == north));
    if (count != (outline ? 1 : 2) && ++wrong <= 5) {
      ADD_FAILURE() << "edge " << a[0] << "," << a[1] << " - " << b[0] << "," << b[1] << " has "
                    << count << " triangle(s)";
    }
  }
  EXPECT_EQ(wrong, 0u) << "edges with a crack or a T-junction";
}

}  // namespace dunecast::testing

#include "inspect/gltf_export.h"

#include <meshoptimizer.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>

#include "base/allocation.h"
#include "base/ascii.h"
#include "base/paths.h"
#include "base/profile.h"
#include "format/little_endian.h"

namespace dunecast {

namespace {

using tinygltf::Value;

constexpr int kArrayBuffer = TINYGLTF_TARGET_ARRAY_BUFFER;
constexpr int kElementArrayBuffer = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;

// The length of the one buffer as views are added, each starting on a multiple of 4 bytes.
// Its bytes are written afterwards, from the mesh or a stream of it.
class BinaryBuffer {
 public:
  uint64_t length() const { return length_; }

  // Adds |size| bytes and returns where they start.
  uint64_t Add(uint64_t size) {
    const uint64_t offset = length_;
    length_ += size;
    return offset;
  }
  void AlignTo4() { length_ = Padded(length_); }

  static uint64_t Padded(uint64_t length) { return (length + 3) / 4 * 4; }

 private:
  uint64_t length_ = 0;
};

// Writes the buffer's bytes up to its pictures: the mesh's views, each padded to 4 bytes.
using MeshBytesWriter = std::function<Status(OutputStream* out)>;

struct Document {
  std::string json;
  BinaryBuffer buffer;
  uint64_t mesh_length = 0;  // the bytes before the pictures
};

// Counts what passes through, so that a writer can be held to the lengths the JSON gives.
class CountedOutput final : public OutputStream {
 public:
  explicit CountedOutput(OutputStream* out) : out_(out) {}
  [[nodiscard]] bool Write(const void* data, size_t size) override {
    count_ += size;
    return out_->Write(data, size);
  }
  uint64_t Position() const override { return out_->Position(); }
  [[nodiscard]] bool Seek(uint64_t position) override { return out_->Seek(position); }
  bool Failed() const override { return out_->Failed(); }
  std::string FailureReason() const override { return out_->FailureReason(); }
  uint64_t count() const { return count_; }

 private:
  OutputStream* out_;
  uint64_t count_ = 0;
};

struct ArrayBytes {
  const void* data;
  size_t size;
};

// One array of a primitive (or a run of one) as bytes.
ArrayBytes BytesOf(const MeshPrimitive& primitive, unsigned array) {
  auto bytes = [](const auto& values) {
    return ArrayBytes{values.data(), values.size() * sizeof(values[0])};
  };
  switch (array) {
    case kMeshPositions:
      return bytes(primitive.positions);
    case kMeshNormals:
      return bytes(primitive.normals);
    case kMeshTexcoords:
      return bytes(primitive.texcoords);
    case kMeshColors:
      return bytes(primitive.colors);
    default:
      return bytes(primitive.indices);
  }
}

bool WritePadding(OutputStream* out, uint64_t length) {
  static const uint8_t kZeros[4] = {};
  return out->Write(kZeros, BinaryBuffer::Padded(length) - length);
}

// Names become valid UTF-8 (a file name may be any bytes), as JSON needs.
std::string ValidUtf8(const std::string& text) {
  return nlohmann::json::parse(
             nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

// A file name as a relative URI: bytes outside the unreserved set are percent-encoded.
std::string UriOf(const std::string& name) {
  std::string uri;
  for (const unsigned char c : name) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += Format("%%%02X", c);
    }
  }
  return uri;
}

Value::Object Extras(const TerrainMesh& mesh, const GltfAsset& asset) {
  const double cell = 256.0 * mesh.metres_per_unit;
  Value::Object extras;
  extras["units"] = Value(std::string("metres"));
  extras["axes"] = Value(std::string(
      "x east, y up, z south (North is -z); the origin is the terrain's south-west corner"));
  extras["metresPerUnit"] = Value(mesh.metres_per_unit);
  extras["unitSizeFeet"] = Value(mesh.metres_per_unit / kMetresPerFoot);
  extras["cellSizeMetres"] = Value(cell);
  extras["extentCells"] = Value(Value::Array{Value(static_cast<double>(mesh.width_cells)),
                                             Value(static_cast<double>(mesh.breadth_cells))});
  extras["extentMetres"] =
      Value(Value::Array{Value(static_cast<double>(mesh.width_cells) * cell),
                         Value(static_cast<double>(mesh.breadth_cells) * cell)});
  extras["level"] = Value(mesh.level);
  extras["maxErrorMetres"] = Value(mesh.max_error);
  extras["grids"] = Value(static_cast<int>(mesh.grids));
  extras["vertices"] = Value(static_cast<double>(mesh.vertices));
  extras["triangles"] = Value(static_cast<double>(mesh.triangles));
  extras["source"] = Value(ValidUtf8(asset.source));
  // Where a viewer draws water: the Base of the grids, at which an import puts sea level.
  if (std::isfinite(mesh.base_metres)) extras["seaLevelMetres"] = Value(mesh.base_metres);
  return extras;
}

// The parts of a compressed primitive, each its own view: positions, normals, texture
// coordinates or colours, indices.
constexpr size_t kParts = 4;
constexpr size_t kPositionStride = 8;   // x, y, z as 16-bit integers and 2 bytes of padding
constexpr size_t kNormalStride = 4;     // x, y, z as 8-bit fractions and a byte of padding
constexpr size_t kAttributeStride = 4;  // u, v as 16-bit fractions, or red, green, blue, alpha

// Positions as 16-bit steps from the mesh's lowest corner. One step for every axis, so that
// the node's scale leaves the normals' directions alone.
struct Quantization {
  std::array<double, 3> origin{};
  double step = 1;

  explicit Quantization(const TerrainMesh& mesh) {
    double extent = 0;
    for (int axis = 0; axis < 3; ++axis) {
      origin[axis] = mesh.min[axis];
      extent = std::max(extent, static_cast<double>(mesh.max[axis]) - mesh.min[axis]);
    }
    if (extent > 0) step = extent / 65535;
  }
  uint16_t operator()(float value, int axis) const {
    return static_cast<uint16_t>(std::clamp<double>(
        std::round((static_cast<double>(value) - origin[axis]) / step), 0, 65535));
  }
};

// What a compressed model needs to know before it is written: the quantization, and the
// length of every encoded part.
struct CompressedSizes {
  explicit CompressedSizes(const TerrainMesh& mesh) : quantization(mesh) {}
  Quantization quantization;
  std::vector<std::array<uint64_t, kParts>> parts;  // per primitive
};

// Quantizes one whole primitive and encodes each of its parts as EXT_meshopt_compression
// reads them.
class PrimitiveEncoder {
 public:
  void Encode(const MeshPrimitive& primitive, const Quantization& quantization) {
    const size_t count = primitive.vertex_count();
    // The grids' own order: reordering for the vertex cache made the indices smaller but the
    // positions larger, by more.
    raw_.assign(count * kPositionStride, 0);
    for (size_t v = 0; v < count; ++v) {
      for (int axis = 0; axis < 3; ++axis) {
        const uint16_t q = quantization(primitive.positions[v * 3 + axis], axis);
        std::memcpy(&raw_[v * kPositionStride + axis * 2], &q, 2);
      }
    }
    EncodeVertices(count, kPositionStride, &parts_[0]);
    // Normals as two octahedral 8-bit numbers (the filter rebuilds x, y and z): a third
    // smaller than three 8-bit fractions once encoded.
    raw_.assign(count * kNormalStride, 0);
    four_.assign(count * 4, 0.0f);
    for (size_t v = 0; v < count; ++v) {
      std::copy_n(&primitive.normals[v * 3], 3, &four_[v * 4]);
    }
    meshopt_encodeFilterOct(raw_.data(), count, kNormalStride, 8, four_.data());
    EncodeVertices(count, kNormalStride, &parts_[1]);
    indices_.assign(primitive.indices.begin(), primitive.indices.end());
    if (!primitive.texcoords.empty()) {
      raw_.assign(count * kAttributeStride, 0);
      for (size_t i = 0; i < count * 2; ++i) {
        const auto q = static_cast<uint16_t>(
            std::round(std::clamp(primitive.texcoords[i], 0.0f, 1.0f) * 65535.0));
        std::memcpy(&raw_[i * 2], &q, 2);
      }
    } else {
      raw_.assign(primitive.colors.begin(), primitive.colors.end());
    }
    EncodeVertices(count, kAttributeStride, &parts_[2]);
    parts_[3].resize(meshopt_encodeIndexBufferBound(indices_.size(), count));
    parts_[3].resize(meshopt_encodeIndexBuffer(parts_[3].data(), parts_[3].size(), indices_.data(),
                                               indices_.size()));
  }
  const std::array<std::vector<uint8_t>, kParts>& parts() const { return parts_; }

 private:
  void EncodeVertices(size_t count, size_t stride, std::vector<uint8_t>* out) {
    out->resize(meshopt_encodeVertexBufferBound(count, stride));
    out->resize(meshopt_encodeVertexBuffer(out->data(), out->size(), raw_.data(), count, stride));
  }

  std::vector<uint8_t> raw_;
  std::vector<unsigned int> indices_;
  std::vector<float> four_;  // x, y, z, w of each normal
  std::array<std::vector<uint8_t>, kParts> parts_;
};

// The bitstream versions the extension reads: attributes 0, triangles 1.
void ChooseCodecVersions() {
  static const bool chosen = [] {
    meshopt_encodeVertexVersion(0);
    meshopt_encodeIndexVersion(1);
    return true;
  }();
  (void)chosen;
}

class ModelBuilder {
 public:
  ModelBuilder(tinygltf::Model* model, BinaryBuffer* buffer) : model_(model), buffer_(buffer) {}

  // One view over the bytes added since |start|; |stride| bytes per vertex in a view of vertex
  // attributes, which every primitive's accessor shares.
  int View(uint64_t start, int target, size_t stride = 0) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteStride = stride;
    view.byteOffset = static_cast<size_t>(start);
    view.byteLength = static_cast<size_t>(buffer_->length() - start);
    view.target = target;
    model_->bufferViews.push_back(view);
    buffer_->AlignTo4();
    return static_cast<int>(model_->bufferViews.size() - 1);
  }

  // A view of buffer 1 (the fallback, which holds nothing) whose bytes are the |count|
  // elements encoded at |start| of the one buffer.
  int CompressedView(uint64_t start, BinaryBuffer* fallback, size_t count, size_t stride,
                     int target, const char* filter = nullptr) {
    const bool attributes = target == kArrayBuffer;
    tinygltf::BufferView view;
    view.buffer = 1;
    view.byteStride = attributes ? stride : 0;
    view.byteOffset = static_cast<size_t>(fallback->Add(count * stride));
    view.byteLength = count * stride;
    view.target = target;
    fallback->AlignTo4();
    // The glTF library leaves a view's extensions out: they are put in afterwards.
    nlohmann::json meshopt = {{"buffer", 0},
                              {"byteOffset", start},
                              {"byteLength", buffer_->length() - start},
                              {"byteStride", stride},
                              {"count", count},
                              {"mode", attributes ? "ATTRIBUTES" : "TRIANGLES"}};
    if (filter != nullptr) meshopt["filter"] = filter;
    view_extensions_.emplace_back(model_->bufferViews.size(),
                                  nlohmann::json{{"EXT_meshopt_compression", meshopt}});
    model_->bufferViews.push_back(view);
    buffer_->AlignTo4();
    return static_cast<int>(model_->bufferViews.size() - 1);
  }

  int Accessor(int view, uint64_t offset, int component, int type, size_t count,
               bool normalized = false, std::vector<double> min = {},
               std::vector<double> max = {}) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.byteOffset = static_cast<size_t>(offset);
    accessor.componentType = component;
    accessor.type = type;
    accessor.count = count;
    accessor.normalized = normalized;
    accessor.minValues = std::move(min);
    accessor.maxValues = std::move(max);
    model_->accessors.push_back(accessor);
    return static_cast<int>(model_->accessors.size() - 1);
  }

  // Each primitive's part of one array, in one view; the offsets within it per primitive.
  // |bytes| gives a primitive's part.
  template <typename Bytes>
  std::vector<uint64_t> AddArrays(std::span<const PrimitiveShape> shapes, const Bytes& bytes,
                                  int target, size_t stride, int* view) {
    const uint64_t start = buffer_->length();
    std::vector<uint64_t> offsets;
    for (const PrimitiveShape& shape : shapes)
      offsets.push_back(buffer_->Add(bytes(shape)) - start);
    *view = buffer_->length() > start ? View(start, target, stride) : -1;
    return offsets;
  }

  // Each compressed view's number and extensions.
  const std::vector<std::pair<size_t, nlohmann::json>>& view_extensions() const {
    return view_extensions_;
  }

 private:
  tinygltf::Model* model_;
  BinaryBuffer* buffer_;
  std::vector<std::pair<size_t, nlohmann::json>> view_extensions_;
};

void AddMaterials(const TerrainMesh& mesh, std::span<const PrimitiveShape> shapes,
                  tinygltf::Model* model, int* elevation_material) {
  auto material = [](const std::string& name) {
    tinygltf::Material m;
    m.name = name;
    m.pbrMetallicRoughness.metallicFactor = 0.0;
    m.pbrMetallicRoughness.roughnessFactor = 1.0;
    return m;
  };
  *elevation_material = -1;
  for (const PrimitiveShape& primitive : shapes) {
    if (primitive.image < 0 && *elevation_material < 0) {
      *elevation_material = static_cast<int>(model->materials.size());
      model->materials.push_back(material("elevation colours"));
    }
  }
  tinygltf::Sampler sampler;
  sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
  sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
  sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
  if (!mesh.images.empty()) model->samplers.push_back(sampler);
  for (size_t i = 0; i < mesh.images.size(); ++i) {
    tinygltf::Texture texture;
    texture.sampler = 0;
    texture.source = static_cast<int>(i);
    model->textures.push_back(texture);
    tinygltf::Material m = material(Format("picture %zu", i));
    m.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(i);
    model->materials.push_back(m);
  }
}

// |compressed|: null for plain arrays of floats.
Result<Document> DescribeModel(const TerrainMesh& mesh, std::span<const PrimitiveShape> shapes,
                               const GltfAsset& asset, const std::string& buffer_uri,
                               const CompressedSizes* compressed) {
  Document document;
  tinygltf::Model model;
  model.asset.generator = ValidUtf8(asset.generator);
  Value::Object extras = Extras(mesh, asset);
  // A compressed model's positions are whole steps of this many metres.
  if (compressed != nullptr) extras["positionStepMetres"] = Value(compressed->quantization.step);
  model.asset.extras = Value(extras);
  model.buffers.emplace_back();
  ModelBuilder builder(&model, &document.buffer);

  BinaryBuffer fallback;
  if (compressed != nullptr) {
    model.buffers.emplace_back();
    model.extensionsUsed = {"KHR_mesh_quantization", "EXT_meshopt_compression"};
    model.extensionsRequired = model.extensionsUsed;
  }
  // Compressed: each primitive's four parts, each its own view.
  std::vector<std::array<int, kParts>> part_views;
  for (size_t p = 0; compressed != nullptr && p < shapes.size(); ++p) {
    const PrimitiveShape& shape = shapes[p];
    const std::array<uint64_t, kParts>& lengths = compressed->parts[p];
    const std::array<size_t, kParts> strides = {kPositionStride, kNormalStride, kAttributeStride,
                                                2};
    std::array<int, kParts>& views = part_views.emplace_back();
    for (size_t part = 0; part < kParts; ++part) {
      const uint64_t start = document.buffer.Add(lengths[part]);
      views[part] = builder.CompressedView(
          start, &fallback, part == 3 ? shape.indices : shape.vertices, strides[part],
          part == 3 ? kElementArrayBuffer : kArrayBuffer, part == 1 ? "OCTAHEDRAL" : nullptr);
    }
  }
  const std::span<const PrimitiveShape> plain =
      compressed == nullptr ? shapes : std::span<const PrimitiveShape>();
  int positions = -1, normals = -1, texcoords = -1, colors = -1, indices = -1;
  const auto position_at = builder.AddArrays(
      plain, [](const PrimitiveShape& p) { return p.vertices * 12; }, kArrayBuffer, 12, &positions);
  const auto normal_at = builder.AddArrays(
      plain, [](const PrimitiveShape& p) { return p.vertices * 12; }, kArrayBuffer, 12, &normals);
  const auto texcoord_at = builder.AddArrays(
      plain, [](const PrimitiveShape& p) { return p.image >= 0 ? p.vertices * 8 : 0; },
      kArrayBuffer, 8, &texcoords);
  const auto color_at = builder.AddArrays(
      plain, [](const PrimitiveShape& p) { return p.image < 0 ? p.vertices * 4 : 0; }, kArrayBuffer,
      4, &colors);
  const auto index_at = builder.AddArrays(
      plain, [](const PrimitiveShape& p) { return p.indices * 2; }, kElementArrayBuffer, 0,
      &indices);
  document.mesh_length = document.buffer.length();
  // The glTF library writes an accessor's offset within its view as a 32-bit number.
  for (const tinygltf::BufferView& view : model.bufferViews) {
    if (view.byteLength > INT32_MAX) {
      return Failure(
          "%zu vertices are more than one glTF buffer view can reach: choose a "
          "coarser --level or a --max-error",
          static_cast<size_t>(mesh.vertices));
    }
  }
  for (size_t i = 0; i < mesh.images.size(); ++i) {
    const uint64_t start = document.buffer.Add(mesh.images[i].png.size());
    tinygltf::Image image;
    image.name = Format("picture %zu", i);
    image.mimeType = "image/png";
    image.bufferView = builder.View(start, 0);
    model.images.push_back(image);
  }
  int elevation_material = -1;
  AddMaterials(mesh, shapes, &model, &elevation_material);

  tinygltf::Mesh gltf_mesh;
  gltf_mesh.name = ValidUtf8(asset.name);
  for (size_t p = 0; p < shapes.size(); ++p) {
    const PrimitiveShape& primitive = shapes[p];
    const size_t count = primitive.vertices;
    tinygltf::Primitive gltf_primitive;
    gltf_primitive.mode = TINYGLTF_MODE_TRIANGLES;
    if (compressed != nullptr) {
      const Quantization& q = compressed->quantization;
      const std::array<int, kParts>& views = part_views[p];
      std::vector<double> low, high;
      for (int axis = 0; axis < 3; ++axis) {
        low.push_back(q(primitive.min[axis], axis));
        high.push_back(q(primitive.max[axis], axis));
      }
      gltf_primitive.attributes["POSITION"] =
          builder.Accessor(views[0], 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC3,
                           count, false, std::move(low), std::move(high));
      gltf_primitive.attributes["NORMAL"] = builder.Accessor(
          views[1], 0, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, count, true);
      if (primitive.image >= 0) {
        gltf_primitive.attributes["TEXCOORD_0"] = builder.Accessor(
            views[2], 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC2, count, true);
        gltf_primitive.material = elevation_material < 0 ? primitive.image : primitive.image + 1;
      } else {
        gltf_primitive.attributes["COLOR_0"] = builder.Accessor(
            views[2], 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, count, true);
        gltf_primitive.material = elevation_material;
      }
      gltf_primitive.indices = builder.Accessor(views[3], 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                                TINYGLTF_TYPE_SCALAR, primitive.indices);
      gltf_mesh.primitives.push_back(gltf_primitive);
      continue;
    }
    gltf_primitive.attributes["POSITION"] = builder.Accessor(
        positions, position_at[p], TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count, false,
        {primitive.min.begin(), primitive.min.end()}, {primitive.max.begin(), primitive.max.end()});
    gltf_primitive.attributes["NORMAL"] = builder.Accessor(
        normals, normal_at[p], TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
    if (primitive.image >= 0) {
      gltf_primitive.attributes["TEXCOORD_0"] = builder.Accessor(
          texcoords, texcoord_at[p], TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, count);
      gltf_primitive.material = elevation_material < 0 ? primitive.image : primitive.image + 1;
    } else {
      gltf_primitive.attributes["COLOR_0"] =
          builder.Accessor(colors, color_at[p], TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                           TINYGLTF_TYPE_VEC4, count, true);
      gltf_primitive.material = elevation_material;
    }
    gltf_primitive.indices =
        builder.Accessor(indices, index_at[p], TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                         TINYGLTF_TYPE_SCALAR, primitive.indices);
    gltf_mesh.primitives.push_back(gltf_primitive);
  }
  model.meshes.push_back(gltf_mesh);
  tinygltf::Node node;
  node.name = gltf_mesh.name;
  node.mesh = 0;
  if (compressed != nullptr) {
    // Back from steps to metres.
    const Quantization& q = compressed->quantization;
    node.translation = {q.origin[0], q.origin[1], q.origin[2]};
    node.scale = {q.step, q.step, q.step};
  }
  model.nodes.push_back(node);
  tinygltf::Scene scene;
  scene.nodes.push_back(0);
  model.scenes.push_back(scene);
  model.defaultScene = 0;

  // The library writes the buffer's bytes itself; here they are written straight from the
  // mesh, so its entry gets its length (and the side file's name) afterwards.
  tinygltf::TinyGLTF writer;
  std::ostringstream text;
  try {
    if (!writer.WriteGltfSceneToStream(&model, text, false, false)) {
      return Failure("could not describe the terrain as glTF");
    }
    nlohmann::json json = nlohmann::json::parse(text.str());
    nlohmann::json& buffer = json["buffers"][0];
    buffer = nlohmann::json::object();
    buffer["byteLength"] = document.buffer.length();
    if (!buffer_uri.empty()) buffer["uri"] = buffer_uri;
    for (const auto& [view, extensions] : builder.view_extensions()) {
      json["bufferViews"][view]["extensions"] = extensions;
    }
    if (compressed != nullptr) {
      // Only a placeholder for the views' decoded bytes: a reader must decode them.
      json["buffers"][1] = {{"byteLength", std::max<uint64_t>(fallback.length(), 4)},
                            {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}};
    }
    document.json = json.dump();
  } catch (const std::bad_alloc&) {
    throw;  // said as a lack of memory by MakeDocument
  } catch (const std::exception& error) {
    return Failure("could not describe the terrain as glTF: %s", error.what());
  }
  return document;
}

// The model's description grows with the mesh: a large one may not fit in memory.
Result<Document> MakeDocument(const TerrainMesh& mesh, std::span<const PrimitiveShape> shapes,
                              const GltfAsset& asset, const std::string& buffer_uri,
                              const CompressedSizes* compressed = nullptr) {
  std::optional<Result<Document>> document;
  if (!TryGrow(
          [&] { document.emplace(DescribeModel(mesh, shapes, asset, buffer_uri, compressed)); })) {
    return Failure("not enough memory for the glTF model");
  }
  return std::move(*document);
}

// The buffer's bytes: the mesh's, then the pictures. |name| names the output in messages.
Status WriteBufferTo(const Document& document, const TerrainMesh& mesh,
                     const MeshBytesWriter& write_mesh, OutputStream* out,
                     const std::string& name) {
  CountedOutput counted(out);
  const Status written = write_mesh(&counted);
  if (out->Failed()) return FailureText(WriteFailureMessage(*out, name));
  if (!written) return written;
  if (counted.count() != document.mesh_length) {
    return Failure("the mesh took %llu bytes where %llu were described",
                   static_cast<unsigned long long>(counted.count()),
                   static_cast<unsigned long long>(document.mesh_length));
  }
  for (const TerrainMesh::Image& image : mesh.images) {
    if (!out->Write(image.png.data(), image.png.size()) || !WritePadding(out, image.png.size())) {
      return FailureText(WriteFailureMessage(*out, name));
    }
  }
  return Ok();
}

Status WriteGlbTo(const Document& document, const TerrainMesh& mesh,
                  const MeshBytesWriter& write_mesh, OutputStream* out, const std::string& name) {
  const uint64_t json_length = (document.json.size() + 3) / 4 * 4;
  const uint64_t binary_length = (document.buffer.length() + 3) / 4 * 4;
  const uint64_t total = 12 + 8 + json_length + (binary_length > 0 ? 8 + binary_length : 0);
  if (total > UINT32_MAX) {
    return Failure(
        "the terrain takes %llu bytes at this level of detail, more than a .glb can hold (4 "
        "GiB): choose a coarser --level, a --max-error, or a .gltf",
        static_cast<unsigned long long>(total));
  }
  // The header and the chunk headers: little-endian words.
  uint8_t header[20];
  std::memcpy(header, "glTF", 4);
  StoreU32(header + 4, 2);
  StoreU32(header + 8, static_cast<uint32_t>(total));
  StoreU32(header + 12, static_cast<uint32_t>(json_length));
  StoreU32(header + 16, 0x4E4F534A);  // "JSON"
  bool ok = out->Write(header, sizeof header) &&
            out->Write(document.json.data(), document.json.size()) &&
            out->Write("   ", json_length - document.json.size());
  if (ok && binary_length > 0) {
    uint8_t chunk[8];
    StoreU32(chunk, static_cast<uint32_t>(binary_length));
    StoreU32(chunk + 4, 0x004E4942);  // "BIN"
    ok = out->Write(chunk, sizeof chunk);
    if (ok) {
      const Status written = WriteBufferTo(document, mesh, write_mesh, out, name);
      if (!written) return written;
      ok = out->Write("\0\0\0", binary_length - document.buffer.length());
    }
  }
  if (!ok) return FailureText(WriteFailureMessage(*out, name));
  return Ok();
}

std::string FileName(const std::string& path) {
  return path.substr(DirectoryPrefix(path).size());
}

}  // namespace

std::string GltfBufferPath(const std::string& gltf_path) {
  return ReplaceFileExtension(gltf_path, ".bin");
}

bool IsGltfJsonPath(const std::string& path) {
  const std::string name = FileName(path);
  return name.size() >= 5 && EqualsIgnoreCase(name.substr(name.size() - 5), ".gltf");
}

namespace {

// The model in the file (or pair of files) |path| names: each an OutputFile, a .gltf and its
// .bin committed together.
Status WriteModel(const TerrainMesh& mesh, std::span<const PrimitiveShape> shapes,
                  const GltfAsset& asset, const MeshBytesWriter& write_mesh,
                  const std::string& path, const CompressedSizes* compressed = nullptr) {
  if (!IsGltfJsonPath(path)) {
    Result<Document> document = MakeDocument(mesh, shapes, asset, "", compressed);
    if (!document) return document.error();
    OutputFile file;
    if (!file.Create(path)) return FailureText(WriteFailureMessage(file, path));
    if (const Status written = WriteGlbTo(*document, mesh, write_mesh, &file, path); !written) {
      return written;
    }
    if (!file.Commit()) return FailureText(WriteFailureMessage(file, path));
    return Ok();
  }
  const std::string buffer_path = GltfBufferPath(path);
  Result<Document> document =
      MakeDocument(mesh, shapes, asset, UriOf(FileName(buffer_path)), compressed);
  if (!document) return document.error();
  OutputFile buffer, json;
  if (!buffer.Create(buffer_path)) return FailureText(WriteFailureMessage(buffer, buffer_path));
  if (const Status written = WriteBufferTo(*document, mesh, write_mesh, &buffer, buffer_path);
      !written) {
    return written;
  }
  if (!json.Create(path) || !json.Write(document->json.data(), document->json.size())) {
    return FailureText(WriteFailureMessage(json, path));
  }
  // Both are whole and synced before either replaces its target, so that a .gltf never
  // points into another export's buffer.
  OutputFile* failed = nullptr;
  if (!CommitTogether({&buffer, &json}, &failed)) {
    return failed == &buffer ? FailureText(WriteFailureMessage(buffer, buffer_path))
                             : FailureText(WriteFailureMessage(json, path));
  }
  return Ok();
}

// The views of a whole mesh: each array, every primitive's part in order.
MeshBytesWriter WholeMeshWriter(const TerrainMesh& mesh) {
  return [&mesh](OutputStream* out) -> Status {
    for (const unsigned array :
         {kMeshPositions, kMeshNormals, kMeshTexcoords, kMeshColors, kMeshIndices}) {
      uint64_t length = 0;
      for (const MeshPrimitive& primitive : mesh.primitives) {
        const ArrayBytes bytes = BytesOf(primitive, array);
        if (!out->Write(bytes.data, bytes.size)) return Ok();
        length += bytes.size;
      }
      if (!WritePadding(out, length)) return Ok();
    }
    return Ok();
  };
}

// The same bytes from a stream, one pass over the grids per array.
MeshBytesWriter StreamedMeshWriter(const MeshStream& stream) {
  return [&stream](OutputStream* out) -> Status {
    for (const unsigned array :
         {kMeshPositions, kMeshNormals, kMeshTexcoords, kMeshColors, kMeshIndices}) {
      // A pass that would make nothing is left out: texture coordinates without pictures,
      // colours with a picture everywhere.
      const auto wanted = [array](const PrimitiveShape& shape) {
        return array == kMeshTexcoords ? shape.image >= 0 : array != kMeshColors || shape.image < 0;
      };
      if (std::none_of(stream.shapes().begin(), stream.shapes().end(), wanted)) continue;
      uint64_t length = 0;
      const Status streamed = stream.Stream(array, [&](size_t, const MeshPrimitive& run) {
        const ArrayBytes bytes = BytesOf(run, array);
        length += bytes.size;
        // A failed write ends the pass; the caller finds it in the output.
        return out->Write(bytes.data, bytes.size) ? Ok() : Status(Failure("write failed"));
      });
      if (out->Failed()) return Ok();
      if (!streamed) return streamed;
      if (!WritePadding(out, length)) return Ok();
    }
    return Ok();
  };
}

// Hands each whole primitive, in order, to |visit|.
using PrimitiveVisitor = std::function<Status(size_t primitive, const MeshPrimitive& whole)>;
using PrimitiveSource = std::function<Status(const PrimitiveVisitor& visit)>;

PrimitiveSource WholeMeshPrimitives(const TerrainMesh& mesh) {
  return [&mesh](const PrimitiveVisitor& visit) -> Status {
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
      if (Status visited = visit(p, mesh.primitives[p]); !visited) return visited;
    }
    return Ok();
  };
}

// A stream's runs put back together, one primitive (at most 65535 vertices) at a time.
PrimitiveSource StreamedPrimitives(const MeshStream& stream) {
  return [&stream](const PrimitiveVisitor& visit) -> Status {
    MeshPrimitive whole;
    size_t current = SIZE_MAX;
    auto flush = [&]() -> Status {
      if (current == SIZE_MAX) return Ok();
      const Status visited = visit(current, whole);
      whole.positions.clear();
      whole.normals.clear();
      whole.texcoords.clear();
      whole.colors.clear();
      whole.indices.clear();
      return visited;
    };
    const unsigned every =
        kMeshPositions | kMeshNormals | kMeshTexcoords | kMeshColors | kMeshIndices;
    const Status streamed = stream.Stream(every, [&](size_t primitive, const MeshPrimitive& run) {
      if (primitive != current) {
        if (Status flushed = flush(); !flushed) return flushed;
        current = primitive;
      }
      auto append = [](auto& to, const auto& from) {
        to.insert(to.end(), from.begin(), from.end());
      };
      append(whole.positions, run.positions);
      append(whole.normals, run.normals);
      append(whole.texcoords, run.texcoords);
      append(whole.colors, run.colors);
      append(whole.indices, run.indices);
      return Ok();
    });
    if (!streamed) return streamed;
    return flush();
  };
}

// The lengths of the encoded parts: everything encoded once and let go.
Result<CompressedSizes> MeasureCompressed(const TerrainMesh& mesh,
                                          const PrimitiveSource& primitives) {
  ChooseCodecVersions();
  CompressedSizes sizes(mesh);
  PrimitiveEncoder encoder;
  const Status measured = primitives([&](size_t, const MeshPrimitive& whole) -> Status {
    encoder.Encode(whole, sizes.quantization);
    std::array<uint64_t, kParts>& lengths = sizes.parts.emplace_back();
    for (size_t part = 0; part < kParts; ++part) lengths[part] = encoder.parts()[part].size();
    return Ok();
  });
  if (!measured) return measured.error();
  return sizes;
}

// The encoded parts again, written: the encoder gives the same bytes for the same input.
MeshBytesWriter CompressedMeshWriter(const PrimitiveSource& primitives,
                                     const CompressedSizes& sizes) {
  return [&primitives, &sizes](OutputStream* out) -> Status {
    PrimitiveEncoder encoder;
    return primitives([&](size_t, const MeshPrimitive& whole) -> Status {
      encoder.Encode(whole, sizes.quantization);
      for (const std::vector<uint8_t>& part : encoder.parts()) {
        if (!out->Write(part.data(), part.size()) || !WritePadding(out, part.size())) {
          return Failure("write failed");  // the caller finds why in the output
        }
      }
      return Ok();
    });
  };
}

}  // namespace

Status WriteGltf(const TerrainMesh& mesh, const GltfAsset& asset, const std::string& path) {
  return WriteModel(mesh, ShapesOf(mesh), asset, WholeMeshWriter(mesh), path);
}

Status WriteGltf(const MeshStream& stream, const GltfAsset& asset, const std::string& path,
                 const GltfOptions& options) {
  if (!options.compress) {
    return WriteModel(stream.summary(), stream.shapes(), asset, StreamedMeshWriter(stream), path);
  }
  const PrimitiveSource primitives = StreamedPrimitives(stream);
  const Result<CompressedSizes> sizes = MeasureCompressed(stream.summary(), primitives);
  if (!sizes) return sizes.error();
  return WriteModel(stream.summary(), stream.shapes(), asset,
                    CompressedMeshWriter(primitives, *sizes), path, &*sizes);
}

Result<std::vector<uint8_t>> MakeGlb(const TerrainMesh& mesh, const GltfAsset& asset,
                                     const GltfOptions& options) {
  const std::vector<PrimitiveShape> shapes = ShapesOf(mesh);
  std::optional<Result<CompressedSizes>> sizes;
  const PrimitiveSource primitives = WholeMeshPrimitives(mesh);
  if (options.compress) {
    sizes.emplace(MeasureCompressed(mesh, primitives));
    if (!*sizes) return sizes->error();
  }
  const CompressedSizes* compressed = sizes.has_value() ? &**sizes : nullptr;
  Result<Document> document = MakeDocument(mesh, shapes, asset, "", compressed);
  if (!document) return document.error();
  MemoryOutput out;
  const MeshBytesWriter writer =
      compressed != nullptr ? CompressedMeshWriter(primitives, *compressed) : WholeMeshWriter(mesh);
  const Status written = WriteGlbTo(*document, mesh, writer, &out, "the .glb");
  if (!written) return written.error();
  return out.Bytes();
}

}  // namespace dunecast

#include "inspect/gltf_export.h"

#include <tiny_gltf.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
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

// The bytes of the one buffer: pieces of the mesh's arrays and the pictures, each view
// starting on a multiple of 4 bytes. Nothing is copied.
class BinaryBuffer {
 public:
  uint64_t length() const { return length_; }

  // Appends |size| bytes (zeros when |data| is null) and returns where they start.
  uint64_t Add(const void* data, uint64_t size) {
    const uint64_t offset = length_;
    if (size > 0) pieces_.push_back({data, size});
    length_ += size;
    return offset;
  }
  void AlignTo4() {
    if (length_ % 4 != 0) Add(nullptr, 4 - length_ % 4);
  }

  bool WriteTo(OutputStream* out) const {
    static const uint8_t kZeros[4] = {};
    for (const Piece& piece : pieces_) {
      if (!out->Write(piece.data != nullptr ? piece.data : kZeros, piece.size)) return false;
    }
    return true;
  }

 private:
  struct Piece {
    const void* data;
    uint64_t size;
  };
  std::vector<Piece> pieces_;
  uint64_t length_ = 0;
};

struct Document {
  std::string json;
  BinaryBuffer buffer;
};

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
  template <typename T>
  std::vector<uint64_t> AddArrays(const TerrainMesh& mesh, std::vector<T> MeshPrimitive::*array,
                                  int target, size_t per_vertex, int* view) {
    const uint64_t start = buffer_->length();
    std::vector<uint64_t> offsets;
    for (const MeshPrimitive& primitive : mesh.primitives) {
      const std::vector<T>& values = primitive.*array;
      offsets.push_back(buffer_->Add(values.data(), values.size() * sizeof(T)) - start);
    }
    *view = buffer_->length() > start ? View(start, target, per_vertex * sizeof(T)) : -1;
    return offsets;
  }

 private:
  tinygltf::Model* model_;
  BinaryBuffer* buffer_;
};

void AddMaterials(const TerrainMesh& mesh, tinygltf::Model* model, int* elevation_material) {
  auto material = [](const std::string& name) {
    tinygltf::Material m;
    m.name = name;
    m.pbrMetallicRoughness.metallicFactor = 0.0;
    m.pbrMetallicRoughness.roughnessFactor = 1.0;
    return m;
  };
  *elevation_material = -1;
  for (const MeshPrimitive& primitive : mesh.primitives) {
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

Result<Document> DescribeModel(const TerrainMesh& mesh, const GltfAsset& asset,
                               const std::string& buffer_uri) {
  Document document;
  tinygltf::Model model;
  model.asset.generator = ValidUtf8(asset.generator);
  model.asset.extras = Value(Extras(mesh, asset));
  model.buffers.emplace_back();
  ModelBuilder builder(&model, &document.buffer);

  int positions = -1, normals = -1, texcoords = -1, colors = -1, indices = -1;
  const auto position_at =
      builder.AddArrays(mesh, &MeshPrimitive::positions, kArrayBuffer, 3, &positions);
  const auto normal_at =
      builder.AddArrays(mesh, &MeshPrimitive::normals, kArrayBuffer, 3, &normals);
  const auto texcoord_at =
      builder.AddArrays(mesh, &MeshPrimitive::texcoords, kArrayBuffer, 2, &texcoords);
  const auto color_at = builder.AddArrays(mesh, &MeshPrimitive::colors, kArrayBuffer, 4, &colors);
  const auto index_at =
      builder.AddArrays(mesh, &MeshPrimitive::indices, kElementArrayBuffer, 0, &indices);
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
    const std::vector<uint8_t>& png = mesh.images[i].png;
    const uint64_t start = document.buffer.Add(png.data(), png.size());
    tinygltf::Image image;
    image.name = Format("picture %zu", i);
    image.mimeType = "image/png";
    image.bufferView = builder.View(start, 0);
    model.images.push_back(image);
  }
  int elevation_material = -1;
  AddMaterials(mesh, &model, &elevation_material);

  tinygltf::Mesh gltf_mesh;
  gltf_mesh.name = ValidUtf8(asset.name);
  for (size_t p = 0; p < mesh.primitives.size(); ++p) {
    const MeshPrimitive& primitive = mesh.primitives[p];
    const size_t count = primitive.vertex_count();
    tinygltf::Primitive gltf_primitive;
    gltf_primitive.mode = TINYGLTF_MODE_TRIANGLES;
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
                         TINYGLTF_TYPE_SCALAR, primitive.indices.size());
    gltf_mesh.primitives.push_back(gltf_primitive);
  }
  model.meshes.push_back(gltf_mesh);
  tinygltf::Node node;
  node.name = gltf_mesh.name;
  node.mesh = 0;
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
    document.json = json.dump();
  } catch (const std::bad_alloc&) {
    throw;  // said as a lack of memory by MakeDocument
  } catch (const std::exception& error) {
    return Failure("could not describe the terrain as glTF: %s", error.what());
  }
  return document;
}

// The model's description grows with the mesh: a large one may not fit in memory.
Result<Document> MakeDocument(const TerrainMesh& mesh, const GltfAsset& asset,
                              const std::string& buffer_uri) {
  std::optional<Result<Document>> document;
  if (!TryGrow([&] { document.emplace(DescribeModel(mesh, asset, buffer_uri)); })) {
    return Failure("not enough memory for the glTF model");
  }
  return std::move(*document);
}

// |name| names the output in messages.
Status WriteGlbTo(const Document& document, OutputStream* out, const std::string& name) {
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
  if (binary_length > 0) {
    uint8_t chunk[8];
    StoreU32(chunk, static_cast<uint32_t>(binary_length));
    StoreU32(chunk + 4, 0x004E4942);  // "BIN"
    ok = ok && out->Write(chunk, sizeof chunk) && document.buffer.WriteTo(out) &&
         out->Write("\0\0\0", binary_length - document.buffer.length());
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

Status WriteGltf(const TerrainMesh& mesh, const GltfAsset& asset, const std::string& path) {
  if (!IsGltfJsonPath(path)) {
    Result<Document> document = MakeDocument(mesh, asset, "");
    if (!document) return document.error();
    OutputFile file;
    if (!file.Create(path)) return FailureText(WriteFailureMessage(file, path));
    if (const Status written = WriteGlbTo(*document, &file, path); !written) return written;
    if (!file.Commit()) return FailureText(WriteFailureMessage(file, path));
    return Ok();
  }
  const std::string buffer_path = GltfBufferPath(path);
  Result<Document> document = MakeDocument(mesh, asset, UriOf(FileName(buffer_path)));
  if (!document) return document.error();
  OutputFile buffer, json;
  if (!buffer.Create(buffer_path) || !document->buffer.WriteTo(&buffer)) {
    return FailureText(WriteFailureMessage(buffer, buffer_path));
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

Result<std::vector<uint8_t>> MakeGlb(const TerrainMesh& mesh, const GltfAsset& asset) {
  Result<Document> document = MakeDocument(mesh, asset, "");
  if (!document) return document.error();
  MemoryOutput out;
  const Status written = WriteGlbTo(*document, &out, "the .glb");
  if (!written) return written.error();
  return out.Bytes();
}

}  // namespace dunecast

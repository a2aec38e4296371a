// The glTF library is header-only: its implementation is compiled here, once. Pictures are
// encoded with libpng (image/png_encoder.h) and never read, so its image codecs stay out
// (TINYGLTF_NO_STB_IMAGE and friends, set for every user of the header in src/CMakeLists.txt).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>

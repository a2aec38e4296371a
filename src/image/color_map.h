#pragma once
// The one palette of an 8-bit build: up to 256 colours and two nearest-colour tables.

#include <cstdint>
#include <memory>

#include "base/base_object.h"

namespace dunecast {

class ColorMap : public BaseObject {
 public:
  ColorMap();

  uint32_t FirstIndex = 0;   // palette index of the first quantised colour (0, or 10 for 236)
  uint32_t ColorCount = 0;   // entries in use from FirstIndex on, the key colour included
  uint8_t Colors[256][3];    // red, green, blue
  uint8_t Lookup555[32768];  // red << 10 | green << 5 | blue (5 bits each) -> palette index
  uint8_t Lookup565[65536];  // a whole 565 word -> palette index
};

// The key colour (magenta) and its 16-bit forms.
constexpr uint32_t kKeyColor = 0xFF00FF;
constexpr uint16_t kKeyColor555 = 0x7C1F;
constexpr uint16_t kKeyColor565 = 0xF81F;

// Gives a reference-counted object up with Release().
struct ReleaseObject {
  void operator()(BaseObject* object) const {
    if (object != nullptr) object->Release();
  }
};
using ColorMapPtr = std::unique_ptr<ColorMap, ReleaseObject>;

}  // namespace dunecast

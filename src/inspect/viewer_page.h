#pragma once
// One self-contained HTML file that shows a terrain in 3D in a browser, without a network:
// the page, the viewer's script with three.js, the settings and the .glb model (base64), all
// inline.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace dunecast {

struct ViewerPageInfo {
  std::string title;      // shown on the page; any text
  std::string generator;  // program and version
};

// The page holds the model a third larger again: a failure when there is not the memory.
Result<std::string> MakeViewerPage(std::span<const uint8_t> glb, const ViewerPageInfo& info);

}  // namespace dunecast

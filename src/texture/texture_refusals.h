#pragma once
// The refusals of loading a texture map (or its companion) for the texture stage, each naming
// the image's path as the specifier gives it.

#include "base/result.h"

namespace dunecast {

inline constexpr RefusalKind kMapUnreadable{"map-unreadable", "error while reading %s"};
inline constexpr RefusalKind kMapTooSmall{"map-too-small", "texture map too small: %s"};
inline constexpr RefusalKind kMapTooLarge{"map-too-large", "texture map too large: %s"};
inline constexpr RefusalKind kMapDepthUnsupported{"map-depth-unsupported",
                                                  "unsupported pixel depth in %s"};
inline constexpr RefusalKind kMapBorderInvalid{"map-border-invalid",
                                               "invalid bordered texture map: %s"};

// Every kind above, for what must cover them all (the hints).
inline constexpr const RefusalKind* kTextureRefusals[] = {
    &kMapUnreadable, &kMapTooSmall, &kMapTooLarge, &kMapDepthUnsupported, &kMapBorderInvalid,
};

}  // namespace dunecast

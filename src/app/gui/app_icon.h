#pragma once
// The application icon: dunes under a sky, drawn rather than shipped as a resource file.

#include <QIcon>

namespace dunecast {

QIcon AppIcon();

}  // namespace dunecast

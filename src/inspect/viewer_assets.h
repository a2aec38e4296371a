#pragma once
// What the 3D viewer page is made of, carried in the executable: the page with its
// placeholders and the viewer's script bundled with three.js. The definitions are generated at
// build time from web/ (web/tools/bundle.mjs, run by src/CMakeLists.txt).

#include <string_view>

namespace dunecast {

// False when the build could not install three.js: then the script and page are empty.
bool ViewerAvailable();
std::string_view ViewerScript();
std::string_view ViewerPageTemplate();
// Of the three.js the script was bundled with.
std::string_view ThreeVersion();

}  // namespace dunecast

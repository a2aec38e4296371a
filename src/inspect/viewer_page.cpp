#include "inspect/viewer_page.h"

#include <nlohmann/json.hpp>

#include "base/allocation.h"
#include "base/base64.h"
#include "inspect/texture_source.h"
#include "inspect/viewer_assets.h"

namespace dunecast {

namespace {

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Text inside a <script> element must not end it early ("</script") or open an HTML comment
// ("<!--"). In JSON every '<' is inside a string, where \u003c means the same.
std::string EscapeJsonForScript(const std::string& json) {
  std::string escaped;
  for (const char c : json) {
    if (c == '<') {
      escaped += "\\u003c";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// In the bundled script the two sequences can only stand in strings or regular expressions,
// where a backslash before '/' or '!' changes nothing.
std::string EscapeScript(std::string_view script) {
  std::string escaped;
  escaped.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    escaped += script[i];
    if (script[i] != '<' || i + 1 >= script.size()) continue;
    if (script.substr(i + 1, 3) == "!--") {
      escaped += '\\';
    } else if (script[i + 1] == '/' && script.size() - i >= 8) {
      std::string word(script.substr(i + 2, 6));
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (word == "script") escaped += '\\';
    }
  }
  return escaped;
}

std::string Config(const ViewerPageInfo& info) {
  nlohmann::json stops = nlohmann::json::array();
  for (int i = 0; i < kElevationColorStops; ++i) {
    const RgbColor stop = ElevationColorStop(i);
    stops.push_back({stop.r, stop.g, stop.b});
  }
  const nlohmann::json config = {
      {"title", info.title}, {"elevationStops", stops}, {"three", std::string(ThreeVersion())}};
  return EscapeJsonForScript(config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string PageText(std::span<const uint8_t> glb, const ViewerPageInfo& info) {
  const std::string_view page = ViewerPageTemplate();
  std::string html;
  html.reserve(page.size() + ViewerScript().size() + glb.size() * 4 / 3 + 1024);
  // One pass over the page: what is put in is never searched for placeholders.
  size_t at = 0;
  while (at < page.size()) {
    const size_t start = page.find("%%", at);
    const size_t end = start == std::string_view::npos ? start : page.find("%%", start + 2);
    if (end == std::string_view::npos) {
      html += page.substr(at);
      break;
    }
    html += page.substr(at, start - at);
    const std::string_view name = page.substr(start + 2, end - start - 2);
    if (name == "TITLE") {
      html += EscapeHtml(info.title);
    } else if (name == "GENERATOR") {
      html += EscapeHtml(info.generator);
    } else if (name == "CONFIG") {
      html += Config(info);
    } else if (name == "MODEL") {
      html += EncodeBase64(glb);
    } else if (name == "SCRIPT") {
      html += EscapeScript(ViewerScript());
    } else {
      html += page.substr(start, end + 2 - start);
    }
    at = end + 2;
  }
  return html;
}

}  // namespace

Result<std::string> MakeViewerPage(std::span<const uint8_t> glb, const ViewerPageInfo& info) {
  std::string html;
  if (!TryGrow([&] { html = PageText(glb, info); })) {
    return Failure("not enough memory for the page");
  }
  return html;
}

}  // namespace dunecast

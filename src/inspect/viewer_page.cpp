#include "inspect/viewer_page.h"

#include <nlohmann/json.hpp>

#include "base/allocation.h"
#include "base/base64.h"
#include "inspect/texture_source.h"
#include "inspect/viewer_assets.h"

namespace dunecast {

namespace {

// About a second's reading for a browser without a GPU on a slow machine.
constexpr size_t kFirstChunkChars = size_t{1} << 20;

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

std::string Config(const ViewerPageContent& content, const ViewerPageInfo& info,
                   const std::vector<uint64_t>& index) {
  nlohmann::json stops = nlohmann::json::array();
  for (int i = 0; i < kElevationColorStops; ++i) {
    const RgbColor stop = ElevationColorStop(i);
    stops.push_back({stop.r, stop.g, stop.b});
  }
  nlohmann::json config = {{"title", info.title},
                           {"elevationStops", stops},
                           {"three", std::string(ThreeVersion())},
                           {"served", content.served},
                           {"maxErrorMetres", content.max_error},
                           {"tree", content.tree_json.empty()
                                        ? nlohmann::json::object()
                                        : nlohmann::json::parse(content.tree_json, nullptr, false)},
                           {"chunkIndex", index}};
  if (content.partial) config["embeddedFinestLevel"] = content.embedded_finest_level;
  return EscapeJsonForScript(config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string PageText(const ViewerPageContent& content, const ViewerPageInfo& info) {
  const std::string_view page = ViewerPageTemplate();
  // Each chunk in base64 of its own, so that the page decodes one without the others: node,
  // end of its text, node, end...
  std::vector<uint64_t> index;
  size_t embedded = 0;
  for (const EmbeddedChunk& chunk : content.chunks) {
    embedded += EmbeddedChunkSize(chunk.bytes.size());
    index.push_back(static_cast<uint64_t>(chunk.node));
    index.push_back(embedded);
  }
  // The coarse chunks before the script: the browser reaches it, and shows them, before it
  // has read the rest of a large page.
  size_t first = 0;
  for (size_t chars = 0; first < content.chunks.size(); ++first) {
    chars += EmbeddedChunkSize(content.chunks[first].bytes.size());
    if (first > 0 && chars > kFirstChunkChars) break;
  }
  std::string html;
  html.reserve(page.size() + ViewerScript().size() + embedded + index.size() * 8 + 4096);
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
      html += Config(content, info, index);
    } else if (name == "FIRST_CHUNKS") {
      for (size_t i = 0; i < first; ++i) html += EncodeBase64(content.chunks[i].bytes);
    } else if (name == "CHUNKS") {
      for (size_t i = first; i < content.chunks.size(); ++i) {
        html += EncodeBase64(content.chunks[i].bytes);
      }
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

Result<std::string> MakeViewerPage(const ViewerPageContent& content, const ViewerPageInfo& info) {
  std::string html;
  if (!TryGrow([&] { html = PageText(content, info); })) {
    return Failure("not enough memory for the page");
  }
  return html;
}

}  // namespace dunecast

#pragma once
// The viewer's page: one HTML file with the viewer's script (three.js in it), the settings and
// the terrain's tree, and either the chunks it draws (base64, all inline: a page that needs no
// network) or nothing more, when a local server hands the chunks out (viewer_server).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace dunecast {

struct ViewerPageInfo {
  std::string title;      // shown on the page; any text
  std::string generator;  // program and version
};

struct EmbeddedChunk {
  int32_t node = -1;
  std::vector<uint8_t> bytes;  // as EncodeChunk made it
};

struct ViewerPageContent {
  std::string tree_json;  // ChunkTreeJson
  bool served = false;    // the chunks come from the server the page came from
  // Nodes whose error is no more than this (metres) are not refined.
  double max_error = 0;
  // Set when the page holds fewer levels than the file: the finest it holds.
  int embedded_finest_level = 0;
  bool partial = false;
  std::vector<EmbeddedChunk> chunks;
};

// Fails when there is not the memory for the page.
Result<std::string> MakeViewerPage(const ViewerPageContent& content, const ViewerPageInfo& info);

// Base64 characters a chunk of |bytes| takes in a page.
constexpr size_t EmbeddedChunkSize(size_t bytes) {
  return (bytes + 2) / 3 * 4;
}

}  // namespace dunecast

/*
 * Writes a vertex list: a "Vertices:" count and a "list:" line, then one numbered line per sample.
 * Each line gives x and y in steps of kAscSampleSpacing and z from |sample|. Each row of samples
 * is formatted into one buffer and handed to |out| in a single write.
 */
#include "import/asc_grid_writer.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace dunecast {

namespace {

// The longest entry: "Vertex " 10 digits ": X: " 10 digits " Y: " 10 digits " Z: " 5 digits.
constexpr size_t kLongestEntry = 64;

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* Put(char* out, int64_t value) {
  // 24 characters hold any int64 in decimal, sign included.
  return std::to_chars(out, out + 24, value).ptr;
}

}  // namespace

bool WriteAscGrid(OutputStream& out, int side, const GridSample& sample) {
  if (side < 2) return false;
  std::vector<char> row(static_cast<size_t>(side) * kLongestEntry);
  char* end = row.data();
  // A side of 3 gives "Vertices: 9". The product is taken in 64 bits because side squared can
  // exceed an int.
  end = Put(Put(Put(end, "Vertices: "), static_cast<int64_t>(side) * side), "\nlist:\n");
  if (!out.Write(row.data(), static_cast<size_t>(end - row.data()))) return false;
  int64_t number = 0;
  for (int y = 0; y < side; ++y) {
    end = row.data();
    for (int x = 0; x < side; ++x) {
      end = Put(Put(end, "Vertex "), number++);
      // Column 2 lands at X 512.
      end = Put(Put(end, ": X: "), static_cast<int64_t>(x) * kAscSampleSpacing);
      end = Put(Put(end, " Y: "), static_cast<int64_t>(y) * kAscSampleSpacing);
      end = Put(Put(Put(end, " Z: "), sample(x, y)), "\n");
    }
    if (!out.Write(row.data(), static_cast<size_t>(end - row.data()))) return false;
  }
  return true;
}

}  // namespace dunecast

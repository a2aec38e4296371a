#include "import/asc_grid_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace dunecast {

namespace {

class LineBuffer {
 public:
  void Text(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  void Number(int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    bytes_.insert(bytes_.end(), digits, end);
  }
  bool Flush(OutputStream& out) {
    const bool written = out.Write(bytes_.data(), bytes_.size());
    bytes_.clear();
    return written;
  }

 private:
  std::vector<char> bytes_;
};

}  // namespace

bool WriteAscGrid(OutputStream& out, int side, const GridSample& sample) {
  if (side < 2) return false;
  LineBuffer line;
  line.Text("Vertices: ");
  line.Number(static_cast<int64_t>(side) * side);
  line.Text("\nlist:\n");
  int64_t number = 0;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      line.Text("Vertex ");
      line.Number(number++);
      line.Text(": X: ");
      line.Number(static_cast<int64_t>(column) * kAscSampleSpacing);
      line.Text(" Y: ");
      line.Number(static_cast<int64_t>(row) * kAscSampleSpacing);
      line.Text(" Z: ");
      line.Number(sample(column, row));
      line.Text("\n");
    }
    if (!line.Flush(out)) return false;
  }
  return true;
}

Status WriteAscGridFile(const std::string& path, int side, const GridSample& sample) {
  errno = 0;
  AtomicOutputFile file;
  if (!file.Create(path)) {
    return Failure("cannot create %s: %s", path.c_str(), std::strerror(errno));
  }
  if (!WriteAscGrid(file, side, sample) || !file.Commit()) {
    return Failure("could not write %s: %s", path.c_str(),
                   errno != 0 ? std::strerror(errno) : "write failed");
  }
  return Ok();
}

}  // namespace dunecast

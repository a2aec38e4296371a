#pragma once
// The input files of one build, each opened once. The first request for a path opens it and
// keeps it open; every later request, from any step of the build, reads the same open file at
// its own positions, so that a file is never read half from one version and half from
// another, and a specifier that names one grid a hundred times costs one open.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/content_hash.h"
#include "base/job_control.h"
#include "base/result.h"

namespace dunecast {

// One regular file, open for reading.
class SharedInput {
 public:
  // Null when |path| is not a regular file that opens for reading.
  static std::shared_ptr<const SharedInput> Open(const std::string& path);
  ~SharedInput();
  SharedInput(const SharedInput&) = delete;
  SharedInput& operator=(const SharedInput&) = delete;

  const std::string& Path() const { return path_; }
  // The file's size when it was opened.
  uint64_t Size() const { return size_; }
  // Up to |size| bytes from |offset|: fewer at the end of the file, 0 when reading fails.
  size_t ReadAt(uint64_t offset, void* data, size_t size) const;

 private:
  SharedInput(int fd, uint64_t size, std::string path)
      : fd_(fd), size_(size), path_(std::move(path)) {}
  int fd_;
  uint64_t size_;
  std::string path_;
};

// At most |max_bytes| from the start of |file|, read in pieces; "cancelled" when |job| asks to
// stop between two.
Result<std::vector<uint8_t>> ReadInputPrefix(const SharedInput& file, size_t max_bytes,
                                             const JobControl& job = {});

// A key of the whole of |file|'s bytes, read a piece at a time (never held whole); none when
// it cannot be read or |job| asks to stop.
std::optional<RecordKey> HashInput(const SharedInput& file, uint64_t seed,
                                   const JobControl& job = {});

class InputFiles {
 public:
  // A build names a few hundred files at most; beyond this many, a file is opened for each
  // request, so that a huge specifier cannot run the process out of descriptors.
  static constexpr size_t kMaxKeptOpen = 512;

  // The file at |path| as the build first opened it; null when it is not a regular file that
  // opens for reading (asked again, it is tried again). Safe from several threads.
  std::shared_ptr<const SharedInput> Open(const std::string& path);
  // How many times a file was opened: once per path, unless more than kMaxKeptOpen paths.
  size_t Opens() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const SharedInput>> open_;
  size_t opens_ = 0;
};

// |path| through |inputs| when there are any, else opened on its own.
std::shared_ptr<const SharedInput> OpenInput(InputFiles* inputs, const std::string& path);

}  // namespace dunecast

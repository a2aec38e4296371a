/*
 * Opens each input file once per build and reads it by position. SharedInput::Open checks that the
 * path is a regular file both before and after opening it. ReadAt fills a buffer with pread, which
 * never moves a shared file offset, so many readers can use one descriptor at once.
 * ReadInputPrefix and HashInput walk a file in 64 KiB pieces through ReadAt and check the job for
 * a stop between pieces. InputFiles keeps up to kMaxKeptOpen opened files by path under a mutex,
 * and OpenInput opens afresh when no InputFiles is given.
 */
#include "base/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/allocation.h"

namespace dunecast {

std::shared_ptr<const SharedInput> SharedInput::Open(const std::string& path) {
  // Only a regular file: a FIFO would block the open, a device never end.
  struct stat info {};
  // The stat before opening refuses a FIFO without blocking in open; the fstat afterwards checks
  // again what was actually opened, since the path can be replaced between the two calls.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Size() reports this figure for the object's whole life, and the readers below bound their work
  // by it even if the file changes afterwards.
  return std::shared_ptr<const SharedInput>(
      new SharedInput(fd, static_cast<uint64_t>(info.st_size), path));
}

SharedInput::~SharedInput() {
  ::close(fd_);
}

size_t SharedInput::ReadAt(uint64_t offset, void* data, size_t size) const {
  size_t filled = 0;
  auto* bytes = static_cast<uint8_t*>(data);
  // Loops because pread may return fewer bytes than asked. An interrupted call is retried, and a
  // failure returns 0 even when bytes were already filled. End of file stops the loop with the
  // partial count.
  while (filled < size) {
    const ssize_t got =
        ::pread(fd_, bytes + filled, size - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 0;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

Result<std::vector<uint8_t>> ReadInputPrefix(const SharedInput& file, size_t max_bytes,
                                             const JobControl& job) {
  // With max_bytes of 1 MiB, a 300-byte file reads 300 bytes, while a 10 MiB file reads only its
  // first 1 MiB.
  const size_t size = static_cast<size_t>(std::min<uint64_t>(max_bytes, file.Size()));
  std::vector<uint8_t> bytes;
  if (!TryGrow([&] { bytes.resize(size); })) {
    return Failure("cannot read %s: not enough memory for its %zu bytes", file.Path().c_str(),
                   size);
  }
  constexpr size_t kPiece = 65536;
  size_t filled = 0;
  while (filled < size) {
    if (job.StopRequested()) return Failure("cancelled");
    const size_t piece = std::min(kPiece, size - filled);
    const size_t got = file.ReadAt(filled, bytes.data() + filled, piece);
    filled += got;
    // A short piece means end of file or a failed read (ReadAt gave 0); either way the loop stops
    // and the vector is cut to what arrived.
    if (got < piece) break;
  }
  // A file that shrank since it was opened gives what it still has.
  bytes.resize(filled);
  return bytes;
}

std::optional<RecordKey> HashInput(const SharedInput& file, uint64_t seed, const JobControl& job) {
  // Pieces that stay in the processor's cache between their read and their hash, in a buffer
  // of the stack: no fresh memory to fault in for each file.
  constexpr uint64_t kPiece = 65536;
  std::array<uint8_t, kPiece> piece;
  const uint64_t size = file.Size();
  // The key of every piece, then of them all with the size.
  std::vector<uint8_t> keys;
  // Sixteen bytes per piece plus eight for the size: a 200000-byte file has four pieces (three
  // full, one of 3392 bytes), so 72 bytes.
  keys.reserve(static_cast<size_t>(size / kPiece + 1) * 16 + 8);
  for (uint64_t at = 0; at < size; at += kPiece) {
    if (job.StopRequested()) return std::nullopt;
    const size_t length = static_cast<size_t>(std::min(kPiece, size - at));
    // A short read means the file shrank or could not be read since it was opened; no key is given
    // rather than a key of partial contents.
    if (file.ReadAt(at, piece.data(), length) != length) return std::nullopt;
    const RecordKey key = HashRecordBytes(std::span<const uint8_t>(piece.data(), length), seed);
    // Each key's low word, then its high word, byte by byte from the least significant, so the
    // combined input does not depend on the machine's byte order.
    for (const uint64_t word : {key.low, key.high}) {
      for (int b = 0; b < 8; ++b) keys.push_back(static_cast<uint8_t>(word >> (8 * b)));
    }
  }
  // The size goes in last so that the final key depends on the file's length as well as on the
  // piece keys.
  for (int b = 0; b < 8; ++b) keys.push_back(static_cast<uint8_t>(size >> (8 * b)));
  return HashRecordBytes(keys, seed);
}

std::shared_ptr<const SharedInput> InputFiles::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A path already kept returns its open file, even if the file on disk has since been replaced.
  const auto known = open_.find(path);
  if (known != open_.end()) return known->second;
  std::shared_ptr<const SharedInput> file = SharedInput::Open(path);
  if (!file) return nullptr;
  ++opens_;
  // Past kMaxKeptOpen paths, a new path is opened and counted on every request but not kept; the
  // returned file stays open for as long as a caller holds it.
  if (open_.size() < kMaxKeptOpen) open_.emplace(path, file);
  return file;
}

size_t InputFiles::Opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

std::shared_ptr<const SharedInput> OpenInput(InputFiles* inputs, const std::string& path) {
  return inputs != nullptr ? inputs->Open(path) : SharedInput::Open(path);
}

}  // namespace dunecast

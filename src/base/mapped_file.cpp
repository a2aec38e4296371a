#include "base/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_io.h"

namespace dunecast {

namespace {

struct Mapping {
  void* address = nullptr;
  size_t size = 0;
  ~Mapping() { munmap(address, size); }
};

// Null when the file is no regular file with bytes in it, or the system refuses the mapping.
std::shared_ptr<const Mapping> Map(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  std::shared_ptr<Mapping> mapping;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const size_t size = static_cast<size_t>(status.st_size);
    void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (address != MAP_FAILED) {
      mapping = std::make_shared<Mapping>();
      mapping->address = address;
      mapping->size = size;
    }
  }
  close(descriptor);  // the mapping outlives the descriptor
  return mapping;
}

}  // namespace

MappedBytes HoldBytes(std::vector<uint8_t> bytes) {
  auto storage = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return {std::span<const uint8_t>(*storage), storage};
}

Result<MappedBytes> MapFileBytes(const std::string& path) {
  if (std::shared_ptr<const Mapping> mapping = Map(path)) {
    const auto* data = static_cast<const uint8_t*>(mapping->address);
    return MappedBytes{std::span<const uint8_t>(data, mapping->size), mapping, true};
  }
  Result<std::vector<uint8_t>> bytes = ReadFileBytes(path);
  if (!bytes) return bytes.error();
  return HoldBytes(std::move(*bytes));
}

void ReleaseMappedPages(std::span<const uint8_t> range) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(range.data());
  const uintptr_t first = (begin + page - 1) / page * page;
  const uintptr_t last = (begin + range.size()) / page * page;
  // Only a hint: when the system declines, the pages simply stay.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void PopulateMappedPages(std::span<const uint8_t> range) {
#ifdef MADV_POPULATE_READ
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(range.data()) / page * page;
  const auto end = reinterpret_cast<uintptr_t>(range.data()) + range.size();
  // Older systems refuse the advice; the pages then come in as they are read.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#else
  (void)range;
#endif
}

}  // namespace dunecast

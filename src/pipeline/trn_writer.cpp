/*
 * Holds the basic output paths of TrnWriter: Create opens the temporary OutputFile and points out_
 * at it, or the second constructor points out_ at a given stream. Every write and seek goes
 * through Bytes or Seek, which pass any failure to Fail. Fail reports only while failed_ is unset,
 * then sets it, so every later call returns false without writing. WriteWords encodes words
 * little-endian through a fixed chunk. Create comes before all writes, and Commit or Discard ends
 * the file.
 */
#include "pipeline/trn_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/format.h"
#include "format/little_endian.h"
#include "format/trn_layout.h"

namespace dunecast {

TrnWriter::TrnWriter(Reporter& reporter, BlockCoder& coder, std::string trn_path)
    : reporter_(reporter), coder_(coder), trn_path_(std::move(trn_path)) {}

TrnWriter::TrnWriter(Reporter& reporter, BlockCoder& coder, std::string trn_path, OutputStream& out)
    : reporter_(reporter), coder_(coder), trn_path_(std::move(trn_path)), out_(&out) {}

TrnWriter::~TrnWriter() = default;

bool TrnWriter::Create() {
  // A directory in the way fails as a write does, as it did when only the last rename met it.
  if (IsDirectory(trn_path_)) {
    // Setting failed_ here makes Commit and any later write return false without a second report.
    reporter_.ReportError(Format("could not write %s", trn_path_.c_str()), std::strerror(EISDIR));
    failed_ = true;
    return false;
  }
  file_ = std::make_unique<OutputFile>();
  if (!file_->Create(trn_path_)) {
    reporter_.ReportError(Format("could not create %s", trn_path_.c_str()), file_->FailureReason());
    // With out_ still null, any later write fails through Fail.
    file_.reset();
    return false;
  }
  out_ = file_.get();
  return true;
}

bool TrnWriter::Fail() {
  if (!failed_) {
    // The log and status line keep their words; the system's reason goes beside them.
    reporter_.ReportError(Format("could not write %s", trn_path_.c_str()),
                          out_ != nullptr ? out_->FailureReason() : std::string());
  }
  failed_ = true;
  return false;
}

bool TrnWriter::Bytes(const void* data, size_t size) {
  if (failed_ || out_ == nullptr || !out_->Write(data, size)) return Fail();
  return true;
}

bool TrnWriter::Words(std::initializer_list<uint32_t> words) {
  return WriteWords(std::span<const uint32_t>(words.begin(), words.size()));
}

bool TrnWriter::Seek(uint64_t position) {
  if (failed_ || out_ == nullptr || !out_->Seek(position)) return Fail();
  return true;
}

bool TrnWriter::WriteWords(std::span<const uint32_t> words) {
  // Flushes after every 1024 words and at the last one: 1500 words go out as 4096 bytes, then 1904
  // bytes. An empty span writes nothing and returns true.
  std::array<uint8_t, 4096> chunk;
  size_t filled = 0;
  for (size_t k = 0; k < words.size(); ++k) {
    StoreU32(chunk.data() + filled, words[k]);
    filled += 4;
    if (filled == chunk.size() || k + 1 == words.size()) {
      if (!Bytes(chunk.data(), filled)) return false;
      filled = 0;
    }
  }
  return true;
}

bool TrnWriter::WritePixels(const uint8_t* pixels, size_t size) {
  return Bytes(pixels, size);
}

bool TrnWriter::WriteHeader(bool has_palette) {
  return Bytes(kTrnMagic.data(), kTrnMagic.size()) && Words({kTrnVersion, has_palette ? 1u : 0u});
}

bool TrnWriter::Commit() {
  if (failed_) return false;
  // file_ is null when the writer was built on a given stream, so then only failed_ decides the
  // result.
  if (file_ && !file_->Commit()) return Fail();
  return true;
}

void TrnWriter::Discard() {
  if (file_) file_->Discard();
}

}  // namespace dunecast

#include "import/project_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/format.h"

namespace dunecast {

namespace fs = std::filesystem;

namespace {

std::string Reason(int error) {
  return error != 0 ? std::strerror(error) : "write failed";
}

std::string ReasonOf(const AtomicOutputFile& file) {
  const std::string reason = file.FailureReason();
  return reason.empty() ? "write failed" : reason;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// True when the .ter at |path| was written by an import.
bool WrittenByImport(const std::string& path) {
  const Result<std::vector<uint8_t>> head = ReadFilePrefix(path, sizeof kImportMarker - 1);
  return head && std::string(head->begin(), head->end()) == kImportMarker;
}

// Moves a staged file to |final| as every output is put in place: through a final symbolic
// link to the file it names, which keeps its permissions. A link to another file system gets a
// copy, made the same way.
void MoveIntoPlace(const std::string& staged, const std::string& final_path,
                   std::error_code& error) {
  const std::string target = FollowFinalLinks(final_path);
  std::error_code ignored;
  const fs::file_status earlier = fs::status(target, ignored);
  if (fs::is_regular_file(earlier)) fs::permissions(staged, earlier.permissions(), ignored);
  fs::rename(staged, target, error);
  if (error != std::errc::cross_device_link) return;
  const Result<std::vector<uint8_t>> bytes = ReadFileBytes(staged);
  OutputFile copy;
  if (bytes && copy.Create(final_path) && copy.Write(bytes->data(), bytes->size()) &&
      copy.Commit()) {
    error.clear();
    fs::remove(staged, ignored);
  }
}

}  // namespace

ProjectOutput::~ProjectOutput() {
  if (committed_) return;
  std::error_code error;
  // The staging folder is ours alone: made here under a fresh name.
  if (!staging_.empty()) fs::remove_all(staging_, error);
  if (made_directory_) fs::remove(directory_, error);  // only when empty
}

Status ProjectOutput::Begin(const std::string& directory, const std::string& name,
                            std::vector<std::string> inputs) {
  directory_ = directory.empty() ? "." : directory;
  name_ = name;
  inputs_ = std::move(inputs);
  const std::string ter = Final(name_ + ".ter");
  const std::string folder = Final(name_);
  const bool earlier_import = Exists(ter) && WrittenByImport(ter);
  if (Exists(ter) && !earlier_import) {
    return Failure("%s exists and was not written by dunecast import: nothing written",
                   ter.c_str());
  }
  if (Exists(folder) && !(earlier_import && IsDirectory(folder))) {
    return Failure("%s exists and is not from an earlier import of %s: nothing written",
                   folder.c_str(), name_.c_str());
  }

  std::error_code error;
  if (!Exists(directory_)) {
    fs::create_directories(directory_, error);
    if (error) {
      return Failure("cannot create %s: %s", directory_.c_str(), error.message().c_str());
    }
    made_directory_ = true;
  } else if (!IsDirectory(directory_)) {
    return Failure("%s is not a directory", directory_.c_str());
  }
  std::string pattern = Final("." + name_ + ".import-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Failure("cannot write into %s: %s", directory_.c_str(), Reason(errno).c_str());
  }
  staging_ = pattern;
  return Ok();
}

std::string ProjectOutput::Final(const std::string& relative) const {
  return directory_ + (directory_.back() == '/' ? "" : "/") + relative;
}

std::string ProjectOutput::Staged(const std::string& relative) const {
  return staging_ + "/" + relative;
}

std::string ProjectOutput::TerPath() const {
  return Final(name_ + ".ter");
}

Status ProjectOutput::Write(const std::string& relative,
                            const std::function<bool(OutputStream&)>& write) {
  const std::string target = Final(relative);
  for (const std::string& input : inputs_) {
    if (SameFile(input, target)) {
      return Failure("%s would be written over the input %s: choose another directory",
                     target.c_str(), input.c_str());
    }
  }
  const std::string path = Staged(relative);
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) return Failure("cannot create %s: %s", target.c_str(), error.message().c_str());
  AtomicOutputFile file;
  if (!file.Create(path)) {
    return Failure("cannot create %s: %s", target.c_str(), ReasonOf(file).c_str());
  }
  if (!write(file) || !file.Commit()) {
    return Failure("could not write %s: %s", target.c_str(), ReasonOf(file).c_str());
  }
  written_.push_back(relative);
  return Ok();
}

Status ProjectOutput::Commit() {
  std::error_code error;
  const std::string folder = Final(name_);
  // A first import moves its whole folder at once.
  if (!Exists(folder) && Exists(Staged(name_))) {
    fs::rename(Staged(name_), folder, error);
    if (error)
      return Failure("cannot move %s into place: %s", folder.c_str(), error.message().c_str());
  }
  const std::string ter = name_ + ".ter";
  for (const std::string& relative : written_) {
    if (relative == ter || !Exists(Staged(relative))) continue;
    fs::create_directories(fs::path(Final(relative)).parent_path(), error);
    if (!error) MoveIntoPlace(Staged(relative), Final(relative), error);
    if (error) {
      return Failure("cannot move %s into place: %s", Final(relative).c_str(),
                     error.message().c_str());
    }
  }
  MoveIntoPlace(Staged(ter), Final(ter), error);
  if (error) {
    return Failure("cannot move %s into place: %s", Final(ter).c_str(), error.message().c_str());
  }
  committed_ = true;
  // Only empty folders are left in it.
  fs::remove_all(staging_, error);
  return Ok();
}

}  // namespace dunecast

#include "import/project_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/exit_cleanup.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/profile.h"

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

// "PREFIX_C_R" + |suffix|, C and R whole numbers: how the import names grids and maps.
bool IsNumberedName(std::string_view file, std::string_view prefix, std::string_view suffix) {
  if (file.size() <= prefix.size() + suffix.size() || !file.starts_with(prefix) ||
      !file.ends_with(suffix)) {
    return false;
  }
  const std::string_view numbers =
      file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
  const size_t underscore = numbers.find('_');
  const auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return underscore != std::string_view::npos && digits(numbers.substr(0, underscore)) &&
         digits(numbers.substr(underscore + 1));
}

bool IsGridName(std::string_view file) {
  return IsNumberedName(file, "grid_", ".asc");
}

bool IsMapName(std::string_view file) {
  for (const std::string_view prefix : {"map_", "leaf_"}) {
    if (IsNumberedName(file, prefix, ".tga") || IsNumberedName(file, prefix, "a.tga")) return true;
  }
  return false;
}

bool IsSampleName(std::string_view file) {
  return file == "palette.tga";
}

// Syncs a folder, so that the renames in it last.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The folders inside the project's folder that an import makes.
constexpr const char* kImportFolders[] = {"grids", "maps", "samples"};

}  // namespace

std::vector<std::string> FilesOfImport(const std::string& text, const std::string& name) {
  const Profile profile = Profile::Parse(text);
  std::vector<std::string> files;
  const auto add = [&](const std::string& path, const char* folder,
                       bool (*named)(std::string_view)) {
    const std::string prefix = name + "/" + folder + "/";
    if (path.size() > prefix.size() && path.starts_with(prefix) &&
        named(std::string_view(path).substr(prefix.size())) &&
        std::find(files.begin(), files.end(), path) == files.end()) {
      files.push_back(path);
    }
  };
  const std::string grids = profile.GetString("ElevationData", "ElevationPath", "");
  for (int i = 1;; ++i) {
    const std::string section = Format("ElevationFile_%d", i);
    if (!profile.HasKey(section, "Name")) break;
    add(grids + profile.GetString(section, "Name", ""), "grids", IsGridName);
  }
  const std::string maps = profile.GetString("ElevationData", "TextureMapPath", "");
  for (int i = 1;; ++i) {
    const std::string section = Format("TextureMapFile_%d", i);
    if (!profile.HasKey(section, "Name")) break;
    const std::string map = maps + profile.GetString(section, "Name", "");
    add(map, "maps", IsMapName);
    add(ReplaceFileExtension(map, "a.tga"), "maps", IsMapName);  // its companion, if any
  }
  for (int i = 1;; ++i) {
    const std::string key = Format("FileSet_%d", i);
    if (!profile.HasKey("TerrainPalette", key)) break;
    add(profile.GetString("TerrainPalette", key, ""), "samples", IsSampleName);
  }
  return files;
}

ProjectOutput::~ProjectOutput() {
  std::error_code error;
  // The staging folder is ours alone: made here under a fresh name. After a commit only
  // empty folders are left in it.
  if (!staging_.empty()) {
    fs::remove_all(staging_, error);
    UnregisterTemporaryDirectory(staging_);
  }
  if (staging_lock_ >= 0) ::close(staging_lock_);
  if (!committed_ && made_directory_) fs::remove(directory_, error);  // only when empty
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

  if (earlier_import) {
    const Result<std::string> text = ReadFileText(ter);
    if (text) earlier_ = FilesOfImport(*text, name_);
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
  // Those of imports that were killed, or whose machine went down, before they could clean
  // up.
  const std::string staging_prefix = "." + name_ + ".import-";
  RemoveStaleTemporariesIn(directory_, staging_prefix);
  int made = -1;
  for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
    staging_ = Final(TemporaryName(staging_prefix));
    made = ::mkdir(staging_.c_str(), 0700);
    if (made != 0 && errno != EEXIST) break;
  }
  if (made != 0) {
    staging_.clear();
    return Failure("cannot write into %s: %s", directory_.c_str(), Reason(errno).c_str());
  }
  // Removed by the signal handling when the process has to end before this object can.
  RegisterTemporaryDirectory(staging_);
  // Held until the folder is removed: another import sees that it is in use.
  staging_lock_ = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (staging_lock_ >= 0) ::flock(staging_lock_, LOCK_EX | LOCK_NB);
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
  // Folders are made only inside the staging folder: once that is gone (an interrupt removes
  // it) nothing makes it again.
  if (!IsDirectory(staging_)) {
    return Failure("cannot create %s: %s", target.c_str(), Reason(ENOENT).c_str());
  }
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) return Failure("cannot create %s: %s", target.c_str(), error.message().c_str());
  AtomicOutputFile file;
  if (!file.Create(path)) {
    return Failure("cannot create %s: %s", target.c_str(), ReasonOf(file).c_str());
  }
  // Each file's bytes are synced before it takes its name; the staging folders are synced
  // once, before anything moves into place, not once per file.
  if (!write(file) || !file.Finish() || !file.Publish()) {
    return Failure("could not write %s: %s", target.c_str(), ReasonOf(file).c_str());
  }
  written_.push_back(relative);
  return Ok();
}

Status ProjectOutput::Commit() {
  // Every staged folder: those of the files and those the folders were made in.
  std::vector<std::string> folders{staging_};
  for (const std::string& relative : written_) {
    for (fs::path folder = fs::path(Staged(relative)).parent_path();
         folder.string().size() > staging_.size(); folder = folder.parent_path()) {
      if (std::find(folders.begin(), folders.end(), folder.string()) == folders.end()) {
        folders.push_back(folder.string());
      }
    }
  }
  for (const std::string& folder : folders) SyncFolder(folder);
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
  RemoveEarlierFiles();
  return Ok();
}

void ProjectOutput::RemoveEarlierFiles() {
  for (const std::string& relative : earlier_) {
    if (std::find(written_.begin(), written_.end(), relative) != written_.end()) continue;
    struct stat info {};
    const std::string path = Final(relative);
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
  }
  // A folder the new import left empty goes too (only when empty).
  std::error_code error;
  for (const char* folder : kImportFolders) fs::remove(Final(name_ + "/" + folder), error);
}

}  // namespace dunecast

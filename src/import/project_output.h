#pragma once
// Where an import writes its project: DIR/NAME.ter and the folder DIR/NAME with the grids,
// maps and palette samples. Every file is first written into a staging folder inside DIR
// (DIR/.NAME.import-PID-XXXXXX, locked while the import runs) and moved into place only when
// all of them are written, the .ter last; a failed or interrupted import leaves nothing under
// the project's names and removes its staging folder, and the staging folders of imports
// whose process is gone are removed by the next import of the name. Re-importing replaces the
// files of an earlier import (its .ter starts with kImportMarker): the files it writes again
// are replaced, and the grids, maps and samples the earlier .ter names that it does not write
// again are removed once the new .ter is in place. Every other file is left alone: an import
// refuses to start when NAME.ter or NAME is there but not from an earlier import.

#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"

namespace dunecast {

// The first characters of every .ter an import writes.
constexpr char kImportMarker[] = "; dunecast import";

class ProjectOutput {
 public:
  ProjectOutput() = default;
  // Removes the staging folder and everything in it, and DIR when the import made it and it
  // is empty.
  ~ProjectOutput();
  ProjectOutput(const ProjectOutput&) = delete;
  ProjectOutput& operator=(const ProjectOutput&) = delete;

  // Makes DIR when it is missing and the staging folder inside it. |inputs| are the files the
  // import reads: no output may replace one of them.
  Status Begin(const std::string& directory, const std::string& name,
               std::vector<std::string> inputs);

  // Writes the project file at |relative| (below DIR, '/'-separated) into the staging folder
  // through an atomic output file; |write| fills it.
  Status Write(const std::string& relative, const std::function<bool(OutputStream&)>& write);

  // Moves the written files into DIR, the .ter last, then removes the earlier import's files
  // that were not written again.
  Status Commit();

  // DIR/NAME.ter, as the caller spelled DIR.
  std::string TerPath() const;

 private:
  std::string Final(const std::string& relative) const;
  std::string Staged(const std::string& relative) const;
  void RemoveEarlierFiles();

  std::string directory_;
  std::string name_;
  std::string staging_;
  int staging_lock_ = -1;  // the staging folder, held locked
  std::vector<std::string> inputs_;
  std::vector<std::string> written_;  // relative paths, in order
  // The grids, maps and samples of an earlier import of the name, relative paths.
  std::vector<std::string> earlier_;
  bool made_directory_ = false;
  bool committed_ = false;
};

// The files an import wrote, as named by its .ter |text| (relative to the .ter's directory):
// those of the project's folder |name| whose names the import gives its grids, maps, their
// companions and palette samples. Never a path outside the folder.
std::vector<std::string> FilesOfImport(const std::string& text, const std::string& name);

}  // namespace dunecast

#pragma once
// Where an import writes its project: DIR/NAME.ter and the folder DIR/NAME with the grids,
// maps and palette samples. Every file is first written into a staging folder inside DIR and
// moved into place only when all of them are written, the .ter last; a failed import leaves
// nothing under the project's names. Re-importing replaces the files of an earlier import (its
// .ter starts with kImportMarker) and leaves every other file alone: an import refuses to start
// when NAME.ter or NAME is there but not from an earlier import.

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
  // Removes the staging folder and everything in it unless the project was committed, and DIR
  // when the import made it and it is empty.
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

  // Moves the written files into DIR, the .ter last.
  Status Commit();

  // DIR/NAME.ter, as the caller spelled DIR.
  std::string TerPath() const;

 private:
  std::string Final(const std::string& relative) const;
  std::string Staged(const std::string& relative) const;

  std::string directory_;
  std::string name_;
  std::string staging_;
  std::vector<std::string> inputs_;
  std::vector<std::string> written_;  // relative paths, in order
  bool made_directory_ = false;
  bool committed_ = false;
};

}  // namespace dunecast

#pragma once
// Generated example projects (tools/mkexample) in a scratch directory, some of them built, for
// the end-to-end tests of the commands that read .trn files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace dunecast::testing {

class BuiltExamples {
 public:
  // Generates the examples with the largest at |size| cells a side and builds those named.
  BuiltExamples(int size, const std::vector<std::string>& names) {
    const std::string command = std::string(DUNECAST_MKEXAMPLE) + " --size " +
                                std::to_string(size) + " " + directory_.path() + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    for (const std::string& name : names) {
      EXPECT_EQ(RunDunecast({"build", "--quiet", Path(name + ".ter")}).exit_status, 0) << name;
    }
  }
  std::string Path(const std::string& name) const { return directory_.File(name); }
  const TempDir& directory() const { return directory_; }

 private:
  TempDir directory_;
};

}  // namespace dunecast::testing

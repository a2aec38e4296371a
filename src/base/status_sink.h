#pragma once
// Where a build's one-line status goes: the terminal, the dialog's status field, a test.

#include <string_view>

namespace dunecast {

class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // Shows the latest report. |is_error| marks the report that ended the build.
  virtual void SetStatus(std::string_view text, bool is_error) = 0;
};

}  // namespace dunecast

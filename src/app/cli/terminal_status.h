#pragma once
// Status reports on standard error: one line per report, or on a terminal one live line that
// each report overwrites, with the error line kept.

#include <cstdio>
#include <string_view>

#include "base/status_sink.h"

namespace dunecast {

class TerminalStatus final : public StatusSink {
 public:
  explicit TerminalStatus(std::FILE* stream, bool quiet = false);
  ~TerminalStatus() override;
  void SetStatus(std::string_view text, bool is_error) override;
  // "could not write hills.trn: No space left on device"
  void SetError(std::string_view text, std::string_view reason) override;

 private:
  std::FILE* stream_;
  bool live_;
  bool quiet_;
  bool line_open_ = false;
};

}  // namespace dunecast

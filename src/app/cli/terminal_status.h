#pragma once
// Status reports on standard error: one line per report, or on a terminal one live line that
// each report overwrites, with the error line kept. The live line begins with how much of the
// build is done and how long it has taken: "[ 42%  0:13] Calculating Normals", cut to the
// terminal's width. Off a terminal, and on one that cannot erase a line (TERM=dumb), nothing but
// the reports is written, one line each.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "base/status_sink.h"

namespace dunecast {

class TerminalStatus final : public StatusSink {
 public:
  explicit TerminalStatus(std::FILE* stream, bool quiet = false);
  ~TerminalStatus() override;
  void SetStatus(std::string_view text, bool is_error) override;
  void SetProgress(double fraction) override;
  // "could not write hills.trn: No space left on device"
  void SetError(std::string_view text, std::string_view reason) override;

 private:
  using Clock = std::chrono::steady_clock;

  // Replaces the live line with the latest report behind the percentage and the time taken.
  void DrawLiveLine(Clock::time_point now);

  std::FILE* stream_;
  bool live_;
  bool quiet_;
  bool line_open_ = false;
  std::mutex mutex_;  // reports and progress may come from different threads of a build
  const Clock::time_point started_ = Clock::now();
  std::string text_;  // the report on the live line
  int percent_ = 0;
  long long shown_seconds_ = -1;  // the time on the line drawn last
  int shown_percent_ = -1;
};

}  // namespace dunecast

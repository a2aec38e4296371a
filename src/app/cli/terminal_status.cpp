#include "app/cli/terminal_status.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <string>

#include "base/format.h"

namespace dunecast {

namespace {

// "0:07", "12:30", "1:02:03".
std::string ElapsedText(long long seconds) {
  if (seconds < 3600) return Format("%lld:%02lld", seconds / 60, seconds % 60);
  return Format("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

TerminalStatus::TerminalStatus(std::FILE* stream, bool quiet)
    : stream_(stream), live_(::isatty(::fileno(stream)) != 0), quiet_(quiet) {}

TerminalStatus::~TerminalStatus() {
  if (line_open_) std::fputc('\n', stream_);
}

void TerminalStatus::SetStatus(std::string_view text, bool is_error) {
  if (quiet_ && !is_error) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (live_ && !is_error) {
    text_.assign(text);
    DrawLiveLine(Clock::now());
    return;
  }
  if (live_) {
    // The error line is kept as the report alone, replacing the live line.
    std::fputs("\r\033[K", stream_);
    line_open_ = false;
  }
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

void TerminalStatus::SetProgress(double fraction) {
  if (!live_ || quiet_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  percent_ = static_cast<int>(std::floor(fraction * 100.0));
  // Only a line that a report has opened is redrawn; a step too small to show draws nothing.
  const Clock::time_point now = Clock::now();
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
  if (line_open_ && (percent_ != shown_percent_ || seconds != shown_seconds_)) DrawLiveLine(now);
}

void TerminalStatus::DrawLiveLine(Clock::time_point now) {
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
  // Carriage return and erase-line: the next report replaces this one.
  std::fprintf(stream_, "\r\033[K[%3d%% %5s] ", percent_, ElapsedText(seconds).c_str());
  std::fwrite(text_.data(), 1, text_.size(), stream_);
  std::fflush(stream_);
  line_open_ = true;
  shown_percent_ = percent_;
  shown_seconds_ = seconds;
}

// "could not open x.ter!" with its reason reads "could not open x.ter: No such file or
// directory"; a message that ends in a full stop gets the reason as a sentence of its own.
void TerminalStatus::SetError(std::string_view text, std::string_view reason) {
  std::string shown(text);
  if (!shown.empty() && shown.back() == '!') shown.pop_back();
  if (!shown.empty() && shown.back() == '.' && !reason.empty()) {
    shown += ' ';
    shown += static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    shown += reason.substr(1);
    shown += '.';
  } else {
    shown += ": ";
    shown += reason;
  }
  SetStatus(shown, true);
}

}  // namespace dunecast

#include "app/cli/terminal_status.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/cli/standard_streams.h"
#include "base/format.h"

namespace dunecast {

namespace {

// "0:07", "12:30", "1:02:03".
std::string ElapsedText(long long seconds) {
  if (seconds < 3600) return Format("%lld:%02lld", seconds / 60, seconds % 60);
  return Format("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// A terminal that can move back to the start of the line and erase it: not one that calls
// itself dumb (an editor's shell buffer), which shows the codes as text.
bool CanRedrawALine(std::FILE* stream) {
  if (::isatty(::fileno(stream)) == 0) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

// The longest start of |line| that takes at most |columns| columns, cut between characters.
std::string_view Cut(std::string_view line, size_t columns) {
  size_t taken = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (taken == columns) return line.substr(0, i);
    ++taken;
  }
  return line;
}

}  // namespace

TerminalStatus::TerminalStatus(std::FILE* stream, bool quiet)
    : stream_(stream), live_(CanRedrawALine(stream)), quiet_(quiet) {}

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
  // Carriage return and erase-line: the next report replaces this one. A line as wide as the
  // terminal would wrap on some terminals and leave the cursor on the next line, where the
  // carriage return no longer reaches it: the line stops one column short.
  const std::string line = Format("[%3d%% %5s] ", percent_, ElapsedText(seconds).c_str()) + text_;
  const int columns = TerminalColumns(stream_);
  const std::string_view shown =
      columns > 1 ? Cut(line, static_cast<size_t>(columns - 1)) : std::string_view(line);
  std::fputs("\r\033[K", stream_);
  std::fwrite(shown.data(), 1, shown.size(), stream_);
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

#include "app/cli/terminal_status.h"

#include <unistd.h>

#include <string>

namespace dunecast {

TerminalStatus::TerminalStatus(std::FILE* stream, bool quiet)
    : stream_(stream), live_(::isatty(::fileno(stream)) != 0), quiet_(quiet) {}

TerminalStatus::~TerminalStatus() {
  if (line_open_) std::fputc('\n', stream_);
}

void TerminalStatus::SetStatus(std::string_view text, bool is_error) {
  if (quiet_ && !is_error) return;
  if (live_) {
    // Carriage return and erase-line: the next report replaces this one.
    std::fputs("\r\033[K", stream_);
    std::fwrite(text.data(), 1, text.size(), stream_);
    line_open_ = !is_error;
    if (is_error) std::fputc('\n', stream_);
  } else {
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fputc('\n', stream_);
  }
  std::fflush(stream_);
}

void TerminalStatus::SetError(std::string_view text, std::string_view reason) {
  std::string shown(text);
  shown += ": ";
  shown += reason;
  SetStatus(shown, true);
}

}  // namespace dunecast

#include "base/reporter.h"

#include <cstdarg>

#include "base/format.h"

namespace dunecast {

Reporter::~Reporter() {
  CloseLog();
}

bool Reporter::OpenLog(const std::string& path) {
  CloseLog();
  log_ = std::fopen(path.c_str(), "w");
  return log_ != nullptr;
}

void Reporter::CloseLog() {
  if (log_ != nullptr) {
    std::fclose(log_);
    log_ = nullptr;
  }
}

void Reporter::WriteLogLine(std::string_view text) {
  if (log_ == nullptr) return;
  // A failed log write is not reported: the status line still carries the text.
  std::fwrite(text.data(), 1, text.size(), log_);
  std::fputc('\n', log_);
  std::fflush(log_);
}

void Reporter::ReportStatus(std::string_view text) {
  WriteLogLine(text);
  last_report_.assign(text);
  if (sink_ != nullptr) sink_->SetStatus(text, false);
}

void Reporter::ReportError(std::string_view text) {
  WriteLogLine(text);
  CloseLog();
  error_reported_ = true;
  last_report_.assign(text);
  if (sink_ != nullptr) sink_->SetStatus(text, true);
}

void Reporter::ReportStatusF(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  ReportStatus(text);
}

void Reporter::ReportErrorF(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  ReportError(text);
}

}  // namespace dunecast

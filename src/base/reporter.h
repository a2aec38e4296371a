#pragma once
// Status and error reports of one build: each goes to the build's log file, one line per
// report, and to the status sink. The first error closes the log, so the log of a failed
// build ends with the message that ended it.

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/status_sink.h"

namespace dunecast {

class Reporter {
 public:
  explicit Reporter(StatusSink* sink = nullptr) : sink_(sink) {}
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Opens and truncates the log. Never through a final symbolic link, never a file with a
  // second name (a hard link) and never anything but a regular file, so that a link planted
  // under the log's name cannot send the log over another file. Builds that share a log take turns:
  // while another holds it, this one waits (saying so on the status line only) until the log is
  // free or |cancel| is set. False when the log cannot be opened or the wait was cancelled.
  bool OpenLog(const std::string& path, const std::atomic<bool>* cancel = nullptr);
  void CloseLog();
  bool LogOpen() const { return log_ != nullptr; }

  // The text is written as it stands: it is never used as a format.
  void ReportStatus(std::string_view text);
  // |reason|, the operating system's word for a failure ("No space left on device"), goes only
  // to the status sink, beside the text; the log keeps the text alone.
  void ReportError(std::string_view text, std::string_view reason = {});
  // The error's message, reported as above; the status sink receives the error whole.
  void ReportError(const Error& error);
  [[gnu::format(printf, 2, 3)]] void ReportStatusF(const char* format, ...);
  [[gnu::format(printf, 2, 3)]] void ReportErrorF(const char* format, ...);

  bool ErrorReported() const { return error_reported_; }
  const std::string& LastReport() const { return last_report_; }
  StatusSink* Sink() const { return sink_; }
  void SetSink(StatusSink* sink) { sink_ = sink; }

 private:
  void WriteLogLine(std::string_view text);
  // Logs the error's text, closes the log and keeps the text as the last report.
  void RecordError(std::string_view text);

  StatusSink* sink_;
  std::FILE* log_ = nullptr;
  bool error_reported_ = false;
  std::string last_report_;
};

}  // namespace dunecast

#include "base/reporter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <thread>

#include "base/exit_cleanup.h"
#include "base/format.h"

namespace dunecast {

namespace {

// A regular file of one name opened for writing without following a final symbolic link, or
// -1. A file with a second name (a hard link) is another file's too, which the log would
// overwrite.
int OpenRegularForWriting(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool IsSet(const std::atomic<bool>* flag) {
  return flag != nullptr && flag->load(std::memory_order_relaxed);
}

}  // namespace

Reporter::~Reporter() {
  CloseLog();
}

bool Reporter::OpenLog(const std::string& path, const std::atomic<bool>* cancel) {
  CloseLog();
  const int fd = OpenRegularForWriting(path);
  if (fd < 0) return false;
  // The lock lasts as long as the log is open. A file system without locks gets no waiting.
  bool said_waiting = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
    if (IsSet(cancel)) {
      ::close(fd);
      return false;
    }
    if (!said_waiting && sink_ != nullptr) {
      sink_->SetStatus(Format("waiting for another build that writes %s", path.c_str()), false);
    }
    said_waiting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  log_ = ::fdopen(fd, "w");
  if (log_ == nullptr) {
    ::close(fd);
    return false;
  }
  RegisterOpenLog(fd);
  return true;
}

void Reporter::CloseLog() {
  if (log_ != nullptr) {
    UnregisterOpenLog(::fileno(log_));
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

void Reporter::RecordError(std::string_view text) {
  WriteLogLine(text);
  CloseLog();
  error_reported_ = true;
  last_report_.assign(text);
}

void Reporter::ReportError(std::string_view text, std::string_view reason) {
  RecordError(text);
  if (sink_ == nullptr) return;
  if (reason.empty()) {
    sink_->SetStatus(text, true);
  } else {
    sink_->SetError(text, reason);
  }
}

void Reporter::ReportError(const Error& error) {
  RecordError(error.message);
  if (sink_ != nullptr) sink_->SetFailure(error);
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

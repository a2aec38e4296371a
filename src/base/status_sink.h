#pragma once
// Where a build's one-line status goes: the terminal, the dialog's status field, a test.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dunecast {

class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // Shows the latest report. |is_error| marks the report that ended the build.
  virtual void SetStatus(std::string_view text, bool is_error) = 0;
  // An error together with the operating system's reason for it ("No space left on device").
  // A front end shows the reason where the user sees it; the status line keeps the text.
  virtual void SetError(std::string_view text, std::string_view /*reason*/) {
    SetStatus(text, true);
  }
  // An error reported as a value (a refusal with its kind and values, see Error): a front end
  // that explains refusals takes it whole. The status line keeps the message.
  virtual void SetFailure(const Error& error) { SetStatus(error.message, true); }
  // How much of the whole build is done, from 0 to 1; it never decreases within a build.
  // Called from the build's threads (one at a time), at most about a thousand times a build.
  // The log never sees it. By default nothing is shown.
  virtual void SetProgress(double /*fraction*/) {}
};

// Keeps the errors a reader or a check reports, in order, refusals with their kind: for a
// caller that explains them instead of showing them.
class ErrorRecorder final : public StatusSink {
 public:
  void SetStatus(std::string_view text, bool is_error) override {
    if (is_error) errors.push_back(FailureText(std::string(text)));
  }
  void SetFailure(const Error& error) override { errors.push_back(error); }
  std::vector<Error> errors;
};

}  // namespace dunecast

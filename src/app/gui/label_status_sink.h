#pragma once
// Shows a build's reports in the dialog's status field and its progress in the bar below it.
// The build calls it on the worker thread; the text reaches the label through the dialog
// thread's event loop, so reports keep their order, the widgets are only touched by their own
// thread, and they still arrive while a message box runs its own loop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/status_sink.h"

class QLabel;
class QProgressBar;

namespace dunecast {

class LabelStatusSink final : public StatusSink {
 public:
  // The bar's range is 0 to kBarMaximum.
  static constexpr int kBarMaximum = 1000;

  // The widgets must outlive every build that reports to them. |bar| may be null.
  explicit LabelStatusSink(QLabel* label, QProgressBar* bar = nullptr) : label_(label), bar_(bar) {}
  void SetStatus(std::string_view text, bool is_error) override;
  void SetProgress(double fraction) override;
  // The status line shows the text as always; its tooltip adds the system's reason below.
  void SetError(std::string_view text, std::string_view reason) override;

  // On the dialog's thread, before a build starts: from now on only its reports are shown, so
  // that a late report of the build before cannot move the new build's bar back.
  void NextBuild();
  // On the dialog's thread: nothing more is shown, whatever the running build still reports.
  void Hold() { *shown_build_ = kNone; }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;

  void Show(std::string_view text, std::string_view reason);

  QLabel* label_;
  QProgressBar* bar_;
  std::atomic<uint64_t> build_{0};  // the build whose reports are posted now
  // The build whose reports are shown; read and written on the dialog's thread only, shared
  // with the reports on their way so that they may outlive the sink.
  std::shared_ptr<uint64_t> shown_build_ = std::make_shared<uint64_t>(0);
};

}  // namespace dunecast

#pragma once
// Shows a build's reports in the dialog's status field. The build calls it on the worker
// thread; the text reaches the label through the dialog thread's event loop, so reports keep
// their order, the widget is only touched by its own thread, and they still arrive while a
// message box runs its own loop.

#include <string_view>

#include "base/status_sink.h"

class QLabel;

namespace dunecast {

class LabelStatusSink final : public StatusSink {
 public:
  // The label must outlive every build that reports to it.
  explicit LabelStatusSink(QLabel* label) : label_(label) {}
  void SetStatus(std::string_view text, bool is_error) override;
  // The status line shows the text as always; its tooltip adds the system's reason below.
  void SetError(std::string_view text, std::string_view reason) override;

 private:
  void Show(std::string_view text, std::string_view reason);

  QLabel* label_;
};

}  // namespace dunecast

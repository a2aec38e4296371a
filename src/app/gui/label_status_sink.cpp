#include "app/gui/label_status_sink.h"

#include <QLabel>
#include <QMetaObject>
#include <QString>

namespace dunecast {

namespace {

// Paths in reports are file-system bytes.
QString FromReport(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void LabelStatusSink::SetStatus(std::string_view text, bool /*is_error*/) {
  Show(text, {});
}

void LabelStatusSink::SetError(std::string_view text, std::string_view reason) {
  Show(text, reason);
}

void LabelStatusSink::Show(std::string_view text, std::string_view reason) {
  const QString shown = FromReport(text);
  // The field is narrow; the whole report, and why the system refused, show on hover.
  const QString tip = reason.empty() ? shown : shown + QLatin1Char('\n') + FromReport(reason);
  QLabel* label = label_;
  QMetaObject::invokeMethod(
      label,
      [label, shown, tip] {
        label->setText(shown);
        label->setToolTip(tip);
      },
      Qt::QueuedConnection);
}

}  // namespace dunecast

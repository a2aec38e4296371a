#include "app/gui/label_status_sink.h"

#include <QLabel>
#include <QMetaObject>
#include <QString>

namespace dunecast {

void LabelStatusSink::SetStatus(std::string_view text, bool /*is_error*/) {
  // Paths in reports are file-system bytes.
  const QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  QLabel* label = label_;
  QMetaObject::invokeMethod(
      label,
      [label, shown] {
        label->setText(shown);
        // The field is narrow; the whole report stays readable on hover.
        label->setToolTip(shown);
      },
      Qt::QueuedConnection);
}

}  // namespace dunecast

#include "app/gui/label_status_sink.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QString>
#include <cmath>

namespace dunecast {

void LabelStatusSink::SetStatus(std::string_view text, bool /*is_error*/) {
  // Paths in reports are file-system bytes.
  const QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  const uint64_t build = build_.load();
  QMetaObject::invokeMethod(
      label_,
      [this, build, shown] {
        if (build != shown_build_) return;
        label_->setText(shown);
        // The field is narrow; the whole report stays readable on hover.
        label_->setToolTip(shown);
      },
      Qt::QueuedConnection);
}

void LabelStatusSink::SetProgress(double fraction) {
  if (bar_ == nullptr) return;
  const int value = static_cast<int>(std::lround(fraction * kBarMaximum));
  const uint64_t build = build_.load();
  QMetaObject::invokeMethod(
      bar_,
      [this, build, value] {
        if (build == shown_build_) bar_->setValue(value);
      },
      Qt::QueuedConnection);
}

void LabelStatusSink::NextBuild() {
  shown_build_ = build_.load() + 1;
  build_.store(shown_build_);
}

}  // namespace dunecast

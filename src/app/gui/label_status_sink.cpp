#include "app/gui/label_status_sink.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QString>
#include <cmath>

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
  const uint64_t build = build_.load();
  QLabel* label = label_;
  QMetaObject::invokeMethod(
      label,
      [label, build, shown_build = shown_build_, shown, tip] {
        if (build != *shown_build) return;
        label->setText(shown);
        label->setToolTip(tip);
      },
      Qt::QueuedConnection);
}

void LabelStatusSink::SetProgress(double fraction) {
  if (bar_ == nullptr) return;
  const int value = static_cast<int>(std::lround(fraction * kBarMaximum));
  const uint64_t build = build_.load();
  QProgressBar* bar = bar_;
  QMetaObject::invokeMethod(
      bar,
      [bar, build, shown_build = shown_build_, value] {
        if (build == *shown_build) bar->setValue(value);
      },
      Qt::QueuedConnection);
}

void LabelStatusSink::NextBuild() {
  *shown_build_ = build_.load() + 1;
  build_.store(*shown_build_);
}

}  // namespace dunecast

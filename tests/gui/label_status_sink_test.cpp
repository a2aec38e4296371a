#include "app/gui/label_status_sink.h"

#include <QLabel>
#include <QTest>

#include "gui/gui_tests.h"

namespace dunecast::testing {

namespace {

class LabelStatusSinkTest : public QObject {
  Q_OBJECT

 private slots:
  // The status line keeps the build's text; the system's reason is in the tooltip below it,
  // and the next report takes it away again.
  void TheSystemsReasonShowsBesideTheStatus() {
    QLabel label;
    LabelStatusSink sink(&label);
    sink.SetError("could not write /maps/hills.trn", "No space left on device");
    QTRY_COMPARE(label.text(), QStringLiteral("could not write /maps/hills.trn"));
    QCOMPARE(label.toolTip(),
             QStringLiteral("could not write /maps/hills.trn\nNo space left on device"));
    sink.SetStatus("Initializing", false);
    QTRY_COMPARE(label.toolTip(), QStringLiteral("Initializing"));
  }
};

}  // namespace

std::unique_ptr<QObject> MakeLabelStatusSinkTest() {
  return std::make_unique<LabelStatusSinkTest>();
}

}  // namespace dunecast::testing

#include "label_status_sink_test.moc"

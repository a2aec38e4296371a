// Cancelling a large build from the dialog, with the real stages, at several points of the
// build and in each way the dialog can be left. The build must notice the request within
// 100 ms wherever it is; the time is taken on the build's own thread, from the moment the
// request is made to the moment the build reports "build cancelled", so that the event loop
// of a busy machine does not count against it. The time until the window has closed is shown
// beside it.
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <vector>

#include "app/gui/main_dialog.h"
#include "gui/dialog_probe.h"
#include "gui/gui_tests.h"
#include "pipeline/build_stages.h"
#include "support/generated_terrain.h"
#include "support/sanitizers.h"

namespace dunecast::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCancelBuildTimeoutMs = 120000;
constexpr double kNoticeLimitMs = 100.0;

// The standard stages, with the moment the build reports its cancel taken on its own thread.
class NoticingStages final : public BuildStages {
 public:
  ColorMapPtr BuildColorMap(BuildState& state, const BuildPlan& plan) override {
    Watch(state);
    return StandardStages().BuildColorMap(state, plan);
  }
  std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, BuildPlan& plan, const ColorMap* map,
                                            TrnWriter& writer) override {
    Watch(state);
    return StandardStages().BuildTerrain(state, plan, map, writer);
  }
  void ReleaseScratch(BuildState& state) override { StandardStages().ReleaseScratch(state); }

  // When the last build reported "build cancelled"; the epoch when it has not.
  Clock::time_point Noticed() const { return Clock::time_point(Clock::duration(noticed_.load())); }

 private:
  // Passes every report on to the dialog and notes the cancel.
  class Tee final : public StatusSink {
   public:
    explicit Tee(std::atomic<Clock::rep>& noticed) : noticed_(noticed) {}
    void SetStatus(std::string_view text, bool is_error) override {
      if (is_error && text == "build cancelled") {
        noticed_.store(Clock::now().time_since_epoch().count());
      }
      if (next != nullptr) next->SetStatus(text, is_error);
    }
    StatusSink* next = nullptr;

   private:
    std::atomic<Clock::rep>& noticed_;
  };

  void Watch(BuildState& state) {
    if (state.reporter.Sink() == &tee_) return;
    tee_.next = state.reporter.Sink();
    state.reporter.SetSink(&tee_);
  }

  std::atomic<Clock::rep> noticed_{0};
  Tee tee_{noticed_};
};

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A 2048 x 2048 terrain of 64 regions, each with a grid of its own: every stage of an
// elevation build at full size per item, in seconds rather than minutes.
QString WriteLargeTerrain(const QTemporaryDir& directory) {
  const std::vector<uint8_t> grid = WavyGridTga();
  WriteBytes(directory.filePath("grid.tga"), QByteArray(reinterpret_cast<const char*>(grid.data()),
                                                        static_cast<qsizetype>(grid.size())));
  const QString path = directory.filePath("large.ter");
  WriteBytes(path, QByteArray::fromStdString(LargeTerrainText()));
  return path;
}

class CancelLatencyTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> work_;
  QString ter_;

 private slots:
  void initTestCase() {
    work_ = std::make_unique<QTemporaryDir>();
    ter_ = WriteLargeTerrain(*work_);
  }

  // The points are places on the progress bar (of 1000), from the reading of the grids to the
  // packing of the last geometries; the line shown at each is reported with its times.
  void CancelTakesEffectAtOnceAnywhereInTheBuild_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("at");
    QTest::newRow("Exit at 1%") << "exit" << 10;
    QTest::newRow("Escape at 9%") << "escape" << 90;
    QTest::newRow("close button at 25%") << "close" << 250;
    QTest::newRow("Exit at 60%") << "exit" << 600;
    QTest::newRow("Escape at 90%") << "escape" << 900;
  }
  void CancelTakesEffectAtOnceAnywhereInTheBuild() {
    QFETCH(QString, action);
    QFETCH(int, at);
    // The time is taken on a machine that other work shares: a build that notices only at the
    // end of a part is slow every time, a busy machine only now and then, so the best of a
    // few attempts is held to the limit.
    double best = -1.0;
    for (int attempt = 0; attempt < 3 && !(best >= 0.0 && best < kNoticeLimitMs); ++attempt) {
      double noticed_ms = -1.0;
      CancelOnce(action, at, &noticed_ms);
      if (QTest::currentTestFailed() || kSanitized) return;
      if (best < 0.0 || noticed_ms < best) best = noticed_ms;
    }
    QVERIFY2(best >= 0.0 && best < kNoticeLimitMs,
             qPrintable(QStringLiteral("noticed after %1 ms").arg(best)));
  }

 private:
  // Starts a build in a new dialog, leaves the dialog at point |at| of the bar by |action| and
  // checks that it closes with nothing of the build left; |noticed_ms| is the time from the
  // request to the build reporting its cancel.
  void CancelOnce(const QString& action, int at, double* noticed_ms) {
    NoticingStages stages;
    MainDialogOptions options;
    options.stages = &stages;
    MainDialog dialog(options);
    dialog.show();
    Edit(dialog)->setText(ter_);
    Button(dialog, "processButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(Bar(dialog)->value() >= at, kCancelBuildTimeoutMs);
    QVERIFY2(dialog.BuildRunning(), "the build ended before the point was reached");
    const QString part = Status(dialog);

    QSignalSpy closed(&dialog, &QDialog::finished);
    const Clock::time_point requested = Clock::now();
    if (action == "exit") Button(dialog, "exitButton")->click();
    if (action == "escape") QTest::keyClick(&dialog, Qt::Key_Escape);
    if (action == "close") dialog.close();
    QVERIFY(dialog.isVisible());
    QCOMPARE(Status(dialog), "Cancelling...");
    QVERIFY(closed.wait(kCancelBuildTimeoutMs));
    const double closed_ms = MillisecondsBetween(requested, Clock::now());
    *noticed_ms = MillisecondsBetween(requested, stages.Noticed());
    qInfo("%s at %d/1000 (\"%s\"): noticed after %.1f ms, window closed after %.1f ms",
          qPrintable(action), at, qPrintable(part), *noticed_ms, closed_ms);

    QVERIFY(!dialog.BuildRunning());
    QCOMPARE(QDir(work_->path()).entryList(QDir::Files, QDir::Name),
             QStringList({"dunecast.log", "grid.tga", "large.ter"}));
    QVERIFY(ReadText(work_->filePath("dunecast.log")).endsWith("build cancelled\n"));
  }
};

}  // namespace

std::unique_ptr<QObject> MakeCancelLatencyTest() {
  return std::make_unique<CancelLatencyTest>();
}

}  // namespace dunecast::testing

#include "cancel_latency_test.moc"

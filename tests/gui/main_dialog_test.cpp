/*
 * Drives MainDialog through its options: a RecordingPresenter takes the message boxes, GatedStages
 * hold a build in its terrain stage until opened or cancelled, and init() gives each test fresh
 * settings and work directories. Tests press buttons, keys and drops through the dialog_probe
 * helpers, then check the boxes shown, the path remembered in the settings file, the status line,
 * the files left in the work directory and the signals BuildFinished, Rebuilt and
 * QDialog::finished. A few tests also run the command-line and GUI binaries to compare logs and
 * exit codes.
 */
#include "app/gui/main_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/profile.h"
#include "gui/dialog_probe.h"
#include "gui/gui_tests.h"
#include "pipeline/build_stages.h"

namespace dunecast::testing {

namespace {

using namespace std::chrono_literals;

// The caption checked on each recorded box.
const QString kCaption = QStringLiteral("Terrain Processor");
// The warning expected when Process is pressed while a build runs.
const QString kBusyText = QStringLiteral(
    "Processing in Progress!\nPress 'OK' to wait for processing to complete\n"
    "or press 'OK' and then 'Exit' to cancel processing");
// Only an upper bound for waiting on a build or preview, not its expected time.
constexpr int kBuildTimeoutMs = 60000;

// Records each warning in place of a modal box, so tests can check its caption and text and go on
// without a click.
class RecordingPresenter final : public MessageBoxPresenter {
 public:
  struct Box {
    QString caption;
    QString text;
  };
  // The parent is ignored; boxes pile up in order until init() clears them.
  void ShowWarning(QWidget*, const QString& caption, const QString& text) override {
    boxes.push_back({caption, text});
    // Stands for the time the box is open: the caller is blocked, the event loop runs.
    if (while_open) while_open();
  }
  std::vector<Box> boxes;
  // Code a test runs while the dialog is inside ShowWarning; init() sets it back to empty.
  std::function<void()> while_open;
};

// The standard stages, except that the terrain stage holds until the test opens the gate or
// the build is cancelled, so that a build can be caught while it runs.
class GatedStages final : public BuildStages {
 public:
  // Passes straight through: only the terrain stage is held.
  ColorMapPtr BuildColorMap(BuildState& state, const BuildPlan& plan) override {
    return StandardStages().BuildColorMap(state, plan);
  }
  std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, BuildPlan& plan, const ColorMap* map,
                                            TrnWriter& writer) override {
    // Counted before the wait, so a test that sees 1 knows the build has reached this stage and is
    // held there.
    ++terrain_calls;
    // The deadline only keeps a broken cancel from hanging the suite.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Polls each millisecond; once the deadline passes with neither gate nor cancel, the stage
    // goes on as if opened.
    while (!open.load() && !state.CancelRequested() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    if (state.CancelRequested()) {
      // Part of the output is on disk when a real build is stopped.
      const std::vector<uint8_t> partial(4096, 0x5a);
      // A failed write gives no terrain; otherwise the standard stage is called whether or not a
      // cancel was seen.
      if (!writer.TextureBlock().WritePixels(partial.data(), partial.size())) return nullptr;
    }
    return StandardStages().BuildTerrain(state, plan, map, writer);
  }
  // Scratch release is left to the standard stages.
  void ReleaseScratch(BuildState& state) override { StandardStages().ReleaseScratch(state); }

  // Read by the tests while the build's thread writes it, hence atomic.
  std::atomic<int> terrain_calls{0};
  // The gate: true lets BuildTerrain go on at once. init() opens it, and tests that need a running
  // build close it before pressing Process.
  std::atomic<bool> open{false};
};

// Text is written as raw bytes; a failed write is reported through WriteBytes.
void WriteText(const QString& path, const QByteArray& text) {
  WriteBytes(path, text);
}

// Sends a drag of |data| onto |target| and, when it is taken, drops it there.
bool DragAndDrop(QWidget* target, QMimeData* data) {
  // Both events go to the target's centre; the drop is sent only when the enter was accepted, as a
  // real drag would stop there.
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// Holds the current directory for a scope.
class ScopedCurrentDirectory {
 public:
  // The old directory is kept first so the destructor can go back to it.
  explicit ScopedCurrentDirectory(const QString& path) : old_(QDir::currentPath()) {
    QDir::setCurrent(path);
  }
  ~ScopedCurrentDirectory() { QDir::setCurrent(old_); }

 private:
  QString old_;
};

class MainDialogTest : public QObject {
  Q_OBJECT

 private:
  // init() points XDG_CONFIG_HOME at config_/config, so the dialog's settings file lands here.
  QString SettingsPath() const { return config_->path() + "/config/dunecast/dunecast.ini"; }
  QString Remembered() const {
    // Reads it as the program does, through Profile; the "" given here is what an absent
    // TerFileName yields.
    const Profile profile = Profile::Load(QFile::encodeName(SettingsPath()).toStdString());
    return QString::fromStdString(profile.GetString("Defaults", "TerFileName", ""));
  }
  // The bundled example terrain, copied into the work directory.
  QString ValidTer() const {
    // QFile::copy leaves an existing target alone, so a second call in the same test keeps an
    // edited copy.
    for (const char* name : {"small.ter", "small.asc"}) {
      QFile::copy(QStringLiteral(DUNECAST_SOURCE_DIR "/tests/data/") + name, work_->filePath(name));
    }
    return work_->filePath("small.ter");
  }
  QString TerWithoutTextureFormat() const {
    // Without its TextureFormat line the specifier fails with "cannot find TextureFormat in
    // section ElevationData".
    QString ter = ValidTer();
    QByteArray text = ReadText(ter).toUtf8();
    text.replace("TextureFormat=565\n", "");
    WriteText(ter, text);
    return ter;
  }
  QStringList WorkFiles() const { return QDir(work_->path()).entryList(QDir::Files, QDir::Name); }
  // Every dialog gets the recording presenter, the gated stages and the command-line binary; a
  // path makes it a command-line start.
  MainDialogOptions Options(const QString& command_line_ter = {}) {
    MainDialogOptions options;
    options.messages = &messages_;
    options.stages = &stages_;
    options.command_line_program = QStringLiteral(DUNECAST_BINARY);
    // isNull rather than isEmpty: the default is a null QString, so only a path given by the test
    // sets command_line_ter.
    if (!command_line_ter.isNull()) {
      options.command_line_ter = QFile::encodeName(command_line_ter).toStdString();
    }
    return options;
  }

  std::unique_ptr<QTemporaryDir> config_;
  std::unique_ptr<QTemporaryDir> work_;
  RecordingPresenter messages_;
  GatedStages stages_;

 private slots:
  // Runs before each test, so no settings, files, boxes or gate state carry over from the last
  // one.
  void init() {
    config_ = std::make_unique<QTemporaryDir>();
    work_ = std::make_unique<QTemporaryDir>();
    // The settings directory does not exist yet: the dialog creates it when it writes.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_->path() + "/config"));
    messages_.boxes.clear();
    messages_.while_open = nullptr;
    // The gate starts open, so builds run through unless a test closes it.
    stages_.terrain_calls = 0;
    stages_.open = true;
  }

  void FirstStartAsksForFile() {
    MainDialog dialog(Options());
    dialog.show();
    QCOMPARE(Edit(dialog)->text(), QString());
    // Process is the default button, so Enter starts a build.
    QVERIFY(Button(dialog, "processButton")->isDefault());

    Button(dialog, "processButton")->click();
    QCOMPARE(messages_.boxes.size(), 1u);
    QCOMPARE(messages_.boxes[0].caption, kCaption);
    QCOMPARE(messages_.boxes[0].text,
             ".TER File must be specified.\nPlease specify the appropriate file");
    QVERIFY(!dialog.BuildRunning());
    // A refused press writes no settings.
    QVERIFY(!QFile::exists(SettingsPath()));
  }

  void OpenFillsTheFieldAndBuildsNothing() {
    const QString ter = ValidTer();
    QDir().mkpath(QFileInfo(SettingsPath()).path());
    WriteText(SettingsPath(), "[Defaults]\nTerFileName=/elsewhere/old.ter\n");
    MainDialogOptions options = Options();
    // Unlike command_line_ter, an opened file only fills the field and starts no build.
    options.open_ter = QFile::encodeName(ter).toStdString();
    MainDialog dialog(options);
    dialog.show();
    QCOMPARE(Edit(dialog)->text(), ter);  // the opened file, not the remembered one
    QVERIFY(Button(dialog, "processButton")->isVisible());
    QVERIFY(!dialog.BuildRunning());
    QCOMPARE(stages_.terrain_calls.load(), 0);
    // The old path stays in the settings file until Process is pressed.
    QCOMPARE(Remembered(), QStringLiteral("/elsewhere/old.ter"));  // only Process remembers
  }

  void OnlyProcessRemembersPathForNextStart() {
    const QString ter = ValidTer();
    const QString missing = work_->filePath("missing.ter");
    QStringList choices = {missing, ter};
    MainDialogOptions options = Options();
    // Each call takes the next choice, so the chooser is asked twice: once for the missing file
    // and again after its warning; a third call would take from an empty list.
    options.choose_file = [&choices](QWidget*) { return choices.takeFirst(); };
    {
      MainDialog dialog(options);
      dialog.show();
      // A choice that does not open is answered and the chooser comes back.
      Button(dialog, "terFileButton")->click();
      QVERIFY(choices.isEmpty());
      QCOMPARE(messages_.boxes.size(), 1u);
      QCOMPARE(messages_.boxes[0].caption, kCaption);
      QCOMPARE(messages_.boxes[0].text,
               missing +
                   "\nFile not found.\nPlease verify that the correct path and filename are given");
      // The field holds the second, valid choice.
      QCOMPARE(Edit(dialog)->text(), ter);
      QVERIFY(!QFile::exists(SettingsPath()));

      QSignalSpy finished(&dialog, &MainDialog::BuildFinished);
      Button(dialog, "processButton")->click();
      // Remembered as soon as Process is pressed, before the build finishes.
      QCOMPARE(Remembered(), ter);
      QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kBuildTimeoutMs);
      QCOMPARE(finished[0][0].toBool(), true);
      QTRY_COMPARE(Status(dialog), "Done processing " + ter);
      QVERIFY(QFile::exists(work_->filePath("small.trn")));
      QVERIFY(dialog.isVisible());
      // A build started with Process keeps the dialog open and leaves ExitStatus at 0.
      QCOMPARE(dialog.ExitStatus(), 0);
    }
    // A new dialog, never shown, fills its field from the settings the first one wrote, and no
    // further box appears.
    MainDialog next(Options());
    QCOMPARE(Edit(next)->text(), ter);
    QCOMPARE(messages_.boxes.size(), 1u);
  }

  void MissingPathIsRefused() {
    const QString missing = work_->filePath("nowhere/a.ter");
    MainDialog dialog(Options());
    dialog.show();
    Edit(dialog)->setText(missing);
    Button(dialog, "processButton")->click();
    QCOMPARE(messages_.boxes.size(), 1u);
    QCOMPARE(messages_.boxes[0].caption, kCaption);
    // The path comes first on its own line; the text reads ".TER File not found", unlike the
    // chooser's "File not found".
    QCOMPARE(
        messages_.boxes[0].text,
        missing +
            "\n.TER File not found.\nPlease verify that the correct path and filename are given");
    QVERIFY(!dialog.BuildRunning());
    QCOMPARE(stages_.terrain_calls.load(), 0);
    QVERIFY(!QFile::exists(SettingsPath()));
    // No build began, so the status line stays empty.
    QCOMPARE(Status(dialog), QString());
  }

  void SecondProcessWhileBusyIsRefused() {
    const QString ter = ValidTer();
    // With the gate closed the first build is still in its terrain stage when Process is pressed
    // again.
    stages_.open = false;
    MainDialog dialog(Options());
    dialog.show();
    QSignalSpy finished(&dialog, &MainDialog::BuildFinished);
    Edit(dialog)->setText(ter);
    // While the box is open the build completes; its reports must still reach the field.
    messages_.while_open = [&] {
      // Opening the gate inside the box lets the first build finish while ShowWarning blocks;
      // QTRY_COMPARE spins the event loop, so the status reports still arrive.
      stages_.open = true;
      QTRY_COMPARE_WITH_TIMEOUT(Status(dialog), "Done processing " + ter, kBuildTimeoutMs);
    };

    Button(dialog, "processButton")->click();
    // At once, before the worker has done anything: the flag is already set.
    Button(dialog, "processButton")->click();
    QCOMPARE(messages_.boxes.size(), 1u);
    QCOMPARE(messages_.boxes[0].caption, kCaption);
    QCOMPARE(messages_.boxes[0].text, kBusyText);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kBuildTimeoutMs);
    QCOMPARE(finished[0][0].toBool(), true);
    // A single terrain call: the refused press started no second build.
    QCOMPARE(stages_.terrain_calls.load(), 1);
    QVERIFY(!dialog.BuildRunning());
  }

  void CommandLineStartEndsAfterSuccess() {
    const QString ter = ValidTer();
    MainDialog dialog(Options(ter));
    QSignalSpy closed(&dialog, &QDialog::finished);
    dialog.show();
    // A command-line start hides the chooser and Process, renames Exit to Cancel, and has
    // remembered the path by the time it is shown.
    QVERIFY(Button(dialog, "terFileButton")->isHidden());
    QVERIFY(Button(dialog, "processButton")->isHidden());
    QCOMPARE(Button(dialog, "exitButton")->text(), "Cancel");
    QCOMPARE(Edit(dialog)->text(), ter);
    QCOMPARE(Remembered(), ter);

    // The dialog closes itself after the build, with ExitStatus 1.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kBuildTimeoutMs);
    QCOMPARE(dialog.ExitStatus(), 1);
    QVERIFY(!dialog.isVisible());
    QVERIFY(QFile::exists(work_->filePath("small.trn")));
    QVERIFY(messages_.boxes.empty());
  }

  void ProgramExitsWithStatusOneAfterCommandLineBuild() {
    const QString ter = ValidTer();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI binary run without a display; XDG_CONFIG_HOME sends its
    // settings to this test's directory.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", config_->path() + "/config");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(DUNECAST_GUI_BINARY), {ter});
    QVERIFY(program.waitForFinished(kBuildTimeoutMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // The process exit code matches the dialog's ExitStatus after a command-line success.
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(QFile::exists(work_->filePath("small.trn")));
    QCOMPARE(Remembered(), ter);
  }

  void CommandLineFailureKeepsDialogWithError() {
    const QString ter = TerWithoutTextureFormat();
    MainDialog dialog(Options(ter));
    QSignalSpy finished(&dialog, &MainDialog::BuildFinished);
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kBuildTimeoutMs);
    // The build reports failure, and the command-line dialog stays open with the error in its
    // status line.
    QCOMPARE(finished[0][0].toBool(), false);
    QTRY_COMPARE(Status(dialog),
                 "cannot find TextureFormat in section ElevationData in file " + ter);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.ExitStatus(), 0);
    QVERIFY(!QFile::exists(work_->filePath("small.trn")));
    QVERIFY(messages_.boxes.empty());

    // The dialog still ends itself after a later build that succeeds, started with Enter.
    ValidTer();
    // ValidTer() would keep the edited copy, since QFile::copy leaves an existing file alone, so
    // it is removed and copied again.
    QFile::remove(ter);
    QVERIFY(QFile::copy(QStringLiteral(DUNECAST_SOURCE_DIR "/tests/data/small.ter"), ter));
    // Return in the path field starts the build like Process.
    QTest::keyClick(Edit(dialog), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kBuildTimeoutMs);
    QCOMPARE(finished[1][0].toBool(), true);
    // A later success still closes a command-line dialog with status 1.
    QCOMPARE(dialog.ExitStatus(), 1);
    QVERIFY(!dialog.isVisible());
  }

  // Every way out of the dialog during a build. None waits for the build: the dialog says so
  // and closes once the build has let go.
  void ClosingCancelsRunningBuild_data() {
    QTest::addColumn<bool>("command_line");
    QTest::addColumn<QString>("action");
    QTest::newRow("Exit after Process") << false << "exit";
    QTest::newRow("Cancel of a command-line start") << true << "exit";
    QTest::newRow("Escape") << false << "escape";
    QTest::newRow("window close button") << true << "close";
    QTest::newRow("dialog destroyed") << false << "destroy";
  }
  void ClosingCancelsRunningBuild() {
    QFETCH(bool, command_line);
    QFETCH(QString, action);
    const QString ter = ValidTer();
    // Gate closed: the build waits in its terrain stage until the cancel, so every action meets a
    // running build.
    stages_.open = false;
    auto dialog = std::make_unique<MainDialog>(Options(command_line ? ter : QString()));
    dialog->show();
    if (!command_line) {
      Edit(*dialog)->setText(ter);
      Button(*dialog, "processButton")->click();
    }
    // The terrain stage has been entered, so the build is running and held.
    QTRY_COMPARE_WITH_TIMEOUT(stages_.terrain_calls.load(), 1, kBuildTimeoutMs);
    QVERIFY(dialog->BuildRunning());

    if (action == "destroy") {
      // Waits for the worker, which lets go at once.
      dialog.reset();
    } else {
      // The spy is made before the action so the single finished signal is not missed.
      QSignalSpy closed(dialog.get(), &QDialog::finished);
      if (action == "exit") Button(*dialog, "exitButton")->click();
      if (action == "escape") QTest::keyClick(dialog.get(), Qt::Key_Escape);
      if (action == "close") dialog->close();
      // Back at once, the window still up and saying why.
      QVERIFY(dialog->isVisible());
      QCOMPARE(Status(*dialog), "Cancelling...");
      // The action returns before the build has let go, so the dialog has not finished yet.
      QCOMPARE(closed.count(), 0);
      // A second request changes nothing.
      dialog->close();
      QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kBuildTimeoutMs);
      QVERIFY(!dialog->isVisible());
      QVERIFY(!dialog->BuildRunning());
      // The status is left at "Cancelling..." after the dialog closes.
      QCOMPARE(Status(*dialog), "Cancelling...");
      // A cancelled build leaves ExitStatus at 0, command-line start or not.
      QCOMPARE(dialog->ExitStatus(), 0);
    }
    // No output and no temporary file are left behind; the log ends with the reason.
    QCOMPARE(WorkFiles(), QStringList({"dunecast.log", "small.asc", "small.ter"}));
    // GatedStages wrote partial pixels on cancel, so a directory holding only the inputs and the
    // log shows the partial output was removed.
    QVERIFY(ReadText(work_->filePath("dunecast.log")).endsWith("build cancelled\n"));
    // A cancel shows no box.
    QVERIFY(messages_.boxes.empty());
  }

  void FixedSizeWindowHasNoMaximiseButton() {
    MainDialog dialog(Options());
    const Qt::WindowFlags flags = dialog.windowFlags();
    // Without CustomizeWindowHint window managers choose the buttons themselves.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    // Equal minimum and maximum sizes keep the window at one size.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  }

  // "Rebuild on change": a save of an input rebuilds, a broken specifier fails and keeps the
  // last good .trn, the fix builds again, and unticking ends the watch.
  void RebuildOnChangeFollowsSavesUntilUnticked() {
    const QString ter = ValidTer();
    MainDialog dialog(Options());
    dialog.show();
    QSignalSpy rebuilt(&dialog, &MainDialog::Rebuilt);
    QSignalSpy finished(&dialog, &MainDialog::BuildFinished);
    // Ticked before Process, so the first build starts the watch and reports through Rebuilt.
    dialog.findChild<QCheckBox*>("rebuildOnChange")->setChecked(true);
    Edit(dialog)->setText(ter);
    Button(dialog, "processButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(rebuilt.count(), 1, kBuildTimeoutMs);
    QCOMPARE(rebuilt[0][0].toBool(), true);
    const auto trn_bytes = [this] {
      QFile file(work_->filePath("small.trn"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The bytes of the good .trn, kept to check that a failed rebuild leaves them.
    const QByteArray good = trn_bytes();
    QVERIFY(!good.isEmpty());

    const QString text = ReadText(ter);
    // Saving a specifier without TextureFormat triggers a rebuild that fails.
    WriteText(ter, text.toUtf8().replace("TextureFormat=565\n", ""));
    QTRY_COMPARE_WITH_TIMEOUT(rebuilt.count(), 2, kBuildTimeoutMs);
    QCOMPARE(rebuilt[1][0].toBool(), false);
    QCOMPARE(trn_bytes(), good);
    // The watch keeps the build running after a failed rebuild.
    QVERIFY(dialog.BuildRunning());

    WriteText(ter, text.toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(rebuilt.count(), 3, kBuildTimeoutMs);
    QCOMPARE(rebuilt[2][0].toBool(), true);
    // While watching, BuildFinished is not sent; it comes once the box is unticked.
    QCOMPARE(finished.count(), 0);

    dialog.findChild<QCheckBox*>("rebuildOnChange")->setChecked(false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kBuildTimeoutMs);
    QVERIFY(!dialog.BuildRunning());
  }

  void ProgressRisesToFullAndTheLogIsTheCommandLines() {
    const QString ter = ValidTer();
    MainDialog dialog(Options());
    dialog.show();
    QSignalSpy finished(&dialog, &MainDialog::BuildFinished);
    std::vector<int> values;
    // Every value the bar takes, to check that progress only rises.
    connect(Bar(dialog), &QProgressBar::valueChanged,
            [&values](int value) { values.push_back(value); });
    Edit(dialog)->setText(ter);
    Button(dialog, "processButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kBuildTimeoutMs);
    QCOMPARE(finished[0][0].toBool(), true);
    QTRY_COMPARE(Bar(dialog)->value(), Bar(dialog)->maximum());
    QVERIFY(values.size() >= 3);
    // Strictly rising: valueChanged fires only on a change, so any equal or lower entry would be a
    // step back.
    for (size_t i = 1; i < values.size(); ++i) QVERIFY(values[i] > values[i - 1]);

    // The bar is the dialog's own: the build writes, line for line, the log of the command
    // line's build of the same file.
    const QString dialog_log = ReadText(work_->filePath("dunecast.log"));
    // The command-line build of the same file writes dunecast.log over the dialog's; the two must
    // match line for line.
    QProcess command;
    command.start(QStringLiteral(DUNECAST_BINARY), {"build", ter});
    QVERIFY(command.waitForFinished(kBuildTimeoutMs));
    QCOMPARE(command.exitCode(), 0);
    QCOMPARE(ReadText(work_->filePath("dunecast.log")), dialog_log);
    QVERIFY(dialog_log.endsWith("Done processing " + ter + "\n"));

    // The next build starts from an empty bar.
    Button(dialog, "processButton")->click();
    // Read right after the click: the bar goes back to 0 when a build starts, not when it ends.
    QCOMPARE(Bar(dialog)->value(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kBuildTimeoutMs);
  }

  void ShowOpensThePreviewOfTheNewTerrain() {
    const QString ter = ValidTer();
    MainDialog dialog(Options());
    dialog.show();
    QSignalSpy finished(&dialog, &MainDialog::BuildFinished);
    QPushButton* show = Button(dialog, "showButton");
    // The Show button stays hidden until a build succeeds.
    QVERIFY(show->isHidden());
    Edit(dialog)->setText(ter);
    Button(dialog, "processButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kBuildTimeoutMs);
    QVERIFY(show->isVisible());

    show->click();
    ResultWindow* result = dialog.Result();
    QVERIFY(result != nullptr);
    QVERIFY(result->isVisible());
    QCOMPARE(result->TrnPath(), work_->filePath("small.trn"));
    QSignalSpy previewed(result, &ResultWindow::PreviewFinished);
    QVERIFY(previewed.wait(kBuildTimeoutMs));
    QCOMPARE(previewed[0][0].toBool(), true);
    const QPixmap picture = result->findChild<QLabel*>("preview")->pixmap();
    // The preview is scaled so its longer side is kPictureSize.
    QCOMPARE(std::max(picture.width(), picture.height()), ResultWindow::kPictureSize);
    // A second press shows the same window.
    show->click();
    // Result() returns the window made by the first press.
    QCOMPARE(dialog.Result(), result);

    // The 3D page is written beside the terrain and handed to the browser.
    QList<QUrl> opened;
    // A separate ResultWindow whose opener records the URL in place of starting a browser;
    // returning true reports the open as done.
    ResultWindow viewer(result->TrnPath(), QStringLiteral(DUNECAST_BINARY), nullptr,
                        [&opened](const QUrl& url) {
                          opened << url;
                          return true;
                        });
    QSignalSpy viewed(&viewer, &ResultWindow::ViewFinished);
    viewer.findChild<QPushButton*>("viewButton")->click();
    QVERIFY(viewed.wait(kBuildTimeoutMs));
    QCOMPARE(viewed[0][0].toBool(), true);
    // The page is named after the .trn and written in its directory.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(work_->filePath("small.html"))});
    QVERIFY(ReadText(work_->filePath("small.html")).contains("<html"));

    // A failed build offers nothing to show.
    WriteText(ter, ReadText(ter).toUtf8().replace("TextureFormat=565\n", ""));
    Button(dialog, "processButton")->click();
    // Show hides as soon as the next build starts, not only once it has failed.
    QVERIFY(show->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kBuildTimeoutMs);
    QCOMPARE(finished[1][0].toBool(), false);
    QVERIFY(show->isHidden());
  }

  void PreviewThatCannotBeDrawnSaysWhy() {
    // A program that does not exist cannot draw the preview.
    ResultWindow missing_program(work_->filePath("a.trn"), work_->filePath("no-such-program"));
    QSignalSpy previewed(&missing_program, &ResultWindow::PreviewFinished);
    QVERIFY(previewed.count() == 1 || previewed.wait(kBuildTimeoutMs));
    QCOMPARE(previewed[0][0].toBool(), false);

    // The program exists but the .trn does not; the label says why and names the file.
    ResultWindow unreadable(work_->filePath("missing.trn"), QStringLiteral(DUNECAST_BINARY));
    QSignalSpy drawn(&unreadable, &ResultWindow::PreviewFinished);
    QVERIFY(drawn.wait(kBuildTimeoutMs));
    QCOMPARE(drawn[0][0].toBool(), false);
    const QString shown = unreadable.findChild<QLabel*>("previewStatus")->text();
    QVERIFY2(shown.startsWith("could not draw the preview: ") && shown.contains("missing.trn"),
             qPrintable(shown));

    // Nor is a page of it written, or anything opened.
    bool opened = false;
    // The opener only notes whether it was called.
    ResultWindow no_view(work_->filePath("missing.trn"), QStringLiteral(DUNECAST_BINARY), nullptr,
                         [&opened](const QUrl&) { return opened = true; });
    QSignalSpy viewed(&no_view, &ResultWindow::ViewFinished);
    no_view.findChild<QPushButton*>("viewButton")->click();
    QVERIFY(viewed.wait(kBuildTimeoutMs));
    QCOMPARE(viewed[0][0].toBool(), false);
    QVERIFY(!opened);
    // A failed view writes no page.
    QVERIFY(!QFileInfo::exists(work_->filePath("missing.html")));
    const QString said = no_view.findChild<QLabel*>("previewStatus")->text();
    QVERIFY2(said.startsWith("could not write the 3D view: "), qPrintable(said));
  }

  void DroppedTerFileFillsThePath() {
    const QString ter = ValidTer();
    MainDialog dialog(Options());
    dialog.show();
    // The drop is tried on the dialog and on the field itself; both must take it.
    for (QWidget* target : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(Edit(dialog))}) {
      Edit(dialog)->clear();
      QMimeData data;
      // With an .asc and a .ter dropped together, the .ter fills the field.
      data.setUrls({QUrl::fromLocalFile(work_->filePath("small.asc")), QUrl::fromLocalFile(ter)});
      QVERIFY(DragAndDrop(target, &data));
      QCOMPARE(Edit(dialog)->text(), ter);
    }
    // Anything but a .ter file is left alone.
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(work_->filePath("small.asc"))});
    // A drop holding no .ter is refused at the enter event, and the field keeps its text.
    QVERIFY(!DragAndDrop(&dialog, &other));
    QCOMPARE(Edit(dialog)->text(), ter);
    // As with a chosen file, only Process remembers it.
    QVERIFY(!QFile::exists(SettingsPath()));
    QVERIFY(!dialog.BuildRunning());
  }

  void RememberedPathIsAbsolute() {
    const QString ter = ValidTer();
    // Relative paths resolve against work_ until the end of the test.
    const ScopedCurrentDirectory in_work(work_->path());
    {
      // A relative command-line path is stored as the file's absolute path.
      MainDialog dialog(Options(QStringLiteral("small.ter")));
      QSignalSpy closed(&dialog, &QDialog::finished);
      dialog.show();
      QCOMPARE(Remembered(), ter);
      QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kBuildTimeoutMs);
    }
    // Removed, so the next check sees only what Process writes.
    QFile::remove(SettingsPath());
    MainDialog dialog(Options());
    dialog.show();
    Edit(dialog)->setText(QStringLiteral("small.ter"));
    Button(dialog, "processButton")->click();
    QCOMPARE(Remembered(), ter);
    QSignalSpy finished(&dialog, &MainDialog::BuildFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kBuildTimeoutMs);
  }
};

}  // namespace

// The factory gui_tests_main.cpp calls before handing the class to QTest::qExec.
std::unique_ptr<QObject> MakeMainDialogTest() {
  return std::make_unique<MainDialogTest>();
}

}  // namespace dunecast::testing

#include "main_dialog_test.moc"

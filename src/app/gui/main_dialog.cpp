#include "app/gui/main_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QUrl>
#include <cmath>

#include "app/gui/about_dialog.h"
#include "app/gui/app_icon.h"
#include "app/gui/result_window.h"
#include "app/gui/settings_file.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "specifier/build_outputs.h"

namespace dunecast {

namespace {

const char kCaption[] = "Terrain Processor";
const char kBusyText[] =
    "Processing in Progress!\nPress 'OK' to wait for processing to complete\n"
    "or press 'OK' and then 'Exit' to cancel processing";
const char kNoFileText[] = ".TER File must be specified.\nPlease specify the appropriate file";
const char kTerNotFoundText[] =
    "%1\n.TER File not found.\nPlease verify that the correct path and filename are given";
const char kChosenNotFoundText[] =
    "%1\nFile not found.\nPlease verify that the correct path and filename are given";
const char kFileFilter[] = "Terrain Specifier Files (*.ter)";
const char kCancellingText[] = "Cancelling...";

// The dialog's layout is given in dialog units, which scale with the dialog font: a
// horizontal unit is a quarter of the font's average character width, a vertical unit an
// eighth of its height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    base_x_ = metrics.horizontalAdvance(alphabet) / 52.0;
    base_y_ = metrics.height();
  }
  QRect Rect(int x, int y, int width, int height) const {
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
  }

 private:
  int X(int units) const { return static_cast<int>(std::lround(units * base_x_ / 4.0)); }
  int Y(int units) const { return static_cast<int>(std::lround(units * base_y_ / 8.0)); }
  double base_x_ = 6;
  double base_y_ = 13;
};

std::string PathBytes(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// The edit field holds one line; anything pasted after a line break is not part of the path.
QString FirstLine(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r')) return text.left(i);
  }
  return text;
}

// The first local .ter file among dropped URLs; empty when there is none.
QString DroppedTerFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).suffix().compare(QStringLiteral("ter"), Qt::CaseInsensitive) == 0) {
      return path;
    }
  }
  return {};
}

QString ChooseTerFile(QWidget* parent, const QString& current) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed; one that does not open is answered with a message and a retry.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString::fromLatin1(kFileFilter));
  dialog.setDefaultSuffix(QStringLiteral("ter"));
  const QFileInfo info(current);
  if (!current.isEmpty() && info.dir().exists()) dialog.setDirectory(info.dir());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace

MainDialog::MainDialog(const MainDialogOptions& options, QWidget* parent)
    : QDialog(parent),
      messages_(options.messages),
      choose_file_(options.choose_file),
      settings_path_(SettingsFilePath()),
      command_line_program_(options.command_line_program),
      runner_(options.stages) {
  if (messages_ == nullptr) {
    own_messages_ = std::make_unique<QtMessageBoxPresenter>();
    messages_ = own_messages_.get();
  }
  if (!choose_file_) {
    choose_file_ = [this](QWidget* dialog_parent) {
      return ChooseTerFile(dialog_parent, FirstLine(ter_edit_->text()));
    };
  }
  CreateControls();
  status_sink_ = std::make_unique<LabelStatusSink>(status_label_, progress_bar_);

  QString ter_file_name;
  if (options.open_ter) {
    ter_file_name = QFile::decodeName(QByteArray::fromStdString(*options.open_ter));
  } else if (!options.command_line_ter) {
    ter_file_name =
        QFile::decodeName(QByteArray::fromStdString(ReadRememberedTerPath(settings_path_)));
  } else {
    const std::string& path = *options.command_line_ter;
    ter_file_name = QFile::decodeName(QByteArray::fromStdString(path));
    browse_button_->hide();
    process_button_->hide();
    exit_button_->setText(QStringLiteral("Cancel"));
    RememberTerPath(settings_path_, path);
    exit_when_done_ = true;
    // Nothing can be running yet, so the busy flag needs no look.
    StartBuild(path);
  }
  if (!ter_file_name.isEmpty()) SetEditText(ter_file_name);
  ter_edit_->setFocus();
}

MainDialog::~MainDialog() {
  // The worker reports to the status label: it must end before the widgets go. A cancelled
  // build lets go within milliseconds.
  runner_.CancelAndJoin();
}

void MainDialog::CreateControls() {
  setWindowTitle(QStringLiteral("Dunecast"));
  setWindowIcon(AppIcon());
  // Without CustomizeWindowHint window managers add a maximise button, which a window of
  // fixed size has no use for.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setAcceptDrops(true);

  const DialogUnits units(font());
  setFixedSize(units.Rect(0, 0, 360, 83).size());

  browse_button_ = new QPushButton(QStringLiteral(".TER file"), this);
  browse_button_->setObjectName(QStringLiteral("terFileButton"));
  browse_button_->setGeometry(units.Rect(7, 7, 65, 15));
  browse_button_->setAutoDefault(false);
  connect(browse_button_, &QPushButton::clicked, this, &MainDialog::Browse);

  ter_edit_ = new QLineEdit(this);
  ter_edit_->setObjectName(QStringLiteral("terFileName"));
  ter_edit_->setGeometry(units.Rect(77, 7, 222, 15));
  ter_edit_->installEventFilter(this);

  status_group_ = new QGroupBox(QStringLiteral("Status"), this);
  status_group_->setObjectName(QStringLiteral("statusGroup"));
  status_group_->setGeometry(units.Rect(7, 24, 292, 40));

  status_label_ = new QLabel(this);
  status_label_->setObjectName(QStringLiteral("status"));
  status_label_->setGeometry(units.Rect(13, 35, 284, 12));
  status_label_->setTextFormat(Qt::PlainText);
  status_label_->raise();

  progress_bar_ = new QProgressBar(this);
  progress_bar_->setObjectName(QStringLiteral("progress"));
  progress_bar_->setGeometry(units.Rect(13, 49, 284, 10));
  progress_bar_->setRange(0, LabelStatusSink::kBarMaximum);
  progress_bar_->setValue(0);
  progress_bar_->raise();

  process_button_ = new QPushButton(QStringLiteral("Process"), this);
  process_button_->setObjectName(QStringLiteral("processButton"));
  process_button_->setGeometry(units.Rect(303, 7, 50, 14));
  process_button_->setDefault(true);
  connect(process_button_, &QPushButton::clicked, this, &MainDialog::Process);

  exit_button_ = new QPushButton(QStringLiteral("Exit"), this);
  exit_button_->setObjectName(QStringLiteral("exitButton"));
  exit_button_->setGeometry(units.Rect(303, 32, 50, 14));
  connect(exit_button_, &QPushButton::clicked, this, &QDialog::reject);

  show_button_ = new QPushButton(QStringLiteral("Show"), this);
  show_button_->setObjectName(QStringLiteral("showButton"));
  show_button_->setGeometry(units.Rect(303, 50, 50, 14));
  show_button_->setAutoDefault(false);
  show_button_->hide();
  connect(show_button_, &QPushButton::clicked, this, &MainDialog::ShowResult);

  // Builds again whenever the specifier or a file it names changes, reusing the records that
  // did not change; unticked, the watch ends once its current build is done.
  rebuild_check_ = new QCheckBox(QStringLiteral("Rebuild on change"), this);
  rebuild_check_->setObjectName(QStringLiteral("rebuildOnChange"));
  rebuild_check_->setGeometry(units.Rect(7, 68, 150, 10));
  connect(rebuild_check_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) runner_.StopWatching();
  });

  setTabOrder(browse_button_, ter_edit_);
  setTabOrder(ter_edit_, process_button_);
  setTabOrder(process_button_, exit_button_);
  setTabOrder(exit_button_, show_button_);
  setTabOrder(show_button_, rebuild_check_);

  // No system menu to extend on every desktop: the About box hangs off the dialog's context
  // menu and F1.
  auto* about = new QAction(QStringLiteral("&About dunecast..."), this);
  about->setObjectName(QStringLiteral("aboutAction"));
  about->setShortcut(QKeySequence(Qt::Key_F1));
  connect(about, &QAction::triggered, this, &MainDialog::ShowAbout);
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void MainDialog::Browse() {
  for (;;) {
    const QString chosen = choose_file_(this);
    if (chosen.isEmpty()) return;
    if (FileOpensForReading(PathBytes(chosen))) {
      // Only Process remembers the path.
      SetEditText(chosen);
      return;
    }
    ShowWarning(QString::fromLatin1(kChosenNotFoundText).arg(chosen));
  }
}

void MainDialog::Process() {
  if (closing_) return;
  if (runner_.Busy()) {
    ShowWarning(QString::fromLatin1(kBusyText));
    return;
  }
  const QString text = FirstLine(ter_edit_->text());
  if (text.isEmpty()) {
    ShowWarning(QString::fromLatin1(kNoFileText));
    return;
  }
  const std::string path = PathBytes(text);
  if (!FileOpensForReading(path)) {
    ShowWarning(QString::fromLatin1(kTerNotFoundText).arg(text));
    return;
  }
  RememberTerPath(settings_path_, path);
  StartBuild(path);
}

void MainDialog::StartBuild(const std::string& ter_path) {
  status_sink_->NextBuild();
  progress_bar_->setValue(0);
  show_button_->hide();
  last_trn_path_ = TrnPathFor(ter_path);
  BuildRequest request;
  request.ter_path = ter_path;
  request.status_window = status_sink_.get();
  request.exit_when_done = exit_when_done_;
  // A command-line start builds once and ends the dialog.
  request.rebuild_on_change = rebuild_check_->isChecked() && !exit_when_done_;
  const uint64_t build_id = ++build_id_;
  const bool started = runner_.Start(
      request,
      [this, build_id](bool ok) {
        QMetaObject::invokeMethod(
            this, [this, build_id, ok] { OnBuildFinished(build_id, ok); }, Qt::QueuedConnection);
      },
      [this, build_id](bool ok) {
        QMetaObject::invokeMethod(
            this, [this, build_id, ok] { OnRebuilt(build_id, ok); }, Qt::QueuedConnection);
      });
  if (!started) status_label_->setText(QStringLiteral("could not start the build"));
}

void MainDialog::OnBuildFinished(uint64_t build_id, bool ok) {
  // A newer build has started, or the dialog has closed: that path has joined the worker.
  if (build_id != build_id_) return;
  // The worker has only its return left.
  runner_.Join();
  emit BuildFinished(ok);
  if (closing_) {
    closing_ = false;
    QDialog::done(closing_result_);
    return;
  }
  if (!ok) return;
  if (exit_when_done_) {
    // The exit status callers of a command-line start rely on: 1 after a successful build.
    exit_status_ = 1;
    QDialog::done(QDialog::Accepted);
    return;
  }
  show_button_->show();
}

void MainDialog::OnRebuilt(uint64_t build_id, bool ok) {
  if (build_id != build_id_ || closing_) return;
  emit Rebuilt(ok);
  // The last good .trn stays in place after a failed rebuild: Show still shows it.
  if (ok) show_button_->show();
}

void MainDialog::done(int result) {
  if (closing_) return;  // already on its way
  if (runner_.Busy()) {
    // The build lets go within milliseconds; its end closes the dialog (OnBuildFinished).
    closing_ = true;
    closing_result_ = result;
    runner_.RequestCancel();
    status_sink_->Hold();
    status_label_->setText(QString::fromLatin1(kCancellingText));
    status_label_->setToolTip({});
    return;
  }
  // No build, or one that has cleared its busy flag and is only returning.
  ++build_id_;
  runner_.Join();
  QDialog::done(result);
}

void MainDialog::ShowResult() {
  const QString trn = QFile::decodeName(QByteArray::fromStdString(last_trn_path_));
  if (result_ == nullptr || result_->TrnPath() != trn) {
    delete result_;
    const QString program =
        command_line_program_.isEmpty() ? FindCommandLineProgram() : command_line_program_;
    result_ = new ResultWindow(trn, program, this);
  }
  result_->show();
  result_->raise();
  result_->activateWindow();
}

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
  if (TakeDrop(event->mimeData(), false)) event->acceptProposedAction();
}

void MainDialog::dropEvent(QDropEvent* event) {
  if (TakeDrop(event->mimeData(), true)) event->acceptProposedAction();
}

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ter_edit_ &&
      (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
       event->type() == QEvent::Drop)) {
    auto* drop = static_cast<QDropEvent*>(event);
    // Anything else (a piece of text) is the field's own business.
    if (TakeDrop(drop->mimeData(), event->type() == QEvent::Drop)) {
      drop->acceptProposedAction();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool MainDialog::TakeDrop(const QMimeData* data, bool drop) {
  const QString path = DroppedTerFile(data);
  if (path.isEmpty()) return false;
  // Only Process remembers the path, as with a chosen file.
  if (drop) SetEditText(path);
  return true;
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
  // Without its Process button (a command-line start) Enter still starts a build, as the
  // dialog's default command.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier && process_button_->isHidden()) {
    Process();
    return;
  }
  QDialog::keyPressEvent(event);
}

void MainDialog::SetEditText(const QString& text) {
  // Replacing the selection keeps the change undoable.
  ter_edit_->selectAll();
  ter_edit_->insert(text);
}

void MainDialog::ShowWarning(const QString& text) {
  messages_->ShowWarning(this, QString::fromLatin1(kCaption), text);
}

void MainDialog::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

}  // namespace dunecast

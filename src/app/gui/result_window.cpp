/*
 * Shows a build's result by running the dunecast command line in two processes. Construction
 * starts its render subcommand into a temporary directory and loads the picture when it ends; the
 * View button runs the view subcommand and hands the written page to the URL opener. Both
 * processes report through OnProcessEnd, so a program that never started takes the same failure
 * path as one that failed. The destructor cuts those connections and kills any running process
 * before the members are destroyed.
 */
#include "app/gui/result_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <utility>

namespace dunecast {

namespace {

// A process's own message says what went wrong; without one, how it ended.
QString FailureReason(QProcess& process) {
  // Read after the end; trimming makes output of only whitespace count as no message, so the
  // process's own error text is used instead.
  QString reason = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
  return reason.isEmpty() ? process.errorString() : reason;
}

// Runs |on_end| once when |process| ends, including a program that never started (which
// reports no end of its own).
template <typename OnEnd>
void OnProcessEnd(QProcess& process, QObject* context, OnEnd on_end) {
  QObject::connect(&process, &QProcess::finished, context, on_end);
  QObject::connect(&process, &QProcess::errorOccurred, context,
                   [on_end](QProcess::ProcessError error) {
                     // Only a failed start is passed on: a process that did start reports its end
                     // through finished, so on_end runs once either way.
                     if (error == QProcess::FailedToStart) on_end(-1, QProcess::CrashExit);
                   });
  // Keeping stderr apart lets FailureReason read the program's message without its normal output.
  process.setProcessChannelMode(QProcess::SeparateChannels);
}

void EndProcess(QProcess& process, QObject* context) {
  // Cutting the connections first keeps the kill below from calling a finish handler on a window
  // that is being destroyed.
  QObject::disconnect(&process, nullptr, context, nullptr);
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    // Waiting makes sure the process has ended before its QProcess member goes.
    process.waitForFinished();
  }
}

}  // namespace

ResultWindow::ResultWindow(const QString& trn_path, const QString& program, QWidget* parent,
                           UrlOpener open_url)
    : QDialog(parent), trn_path_(trn_path), program_(program), open_url_(std::move(open_url)) {
  if (!open_url_) open_url_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  setWindowTitle(QFileInfo(trn_path).fileName());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Closing deletes the window; the dialog's guarded pointer then turns null and its next Show
  // builds a new one.
  setAttribute(Qt::WA_DeleteOnClose);

  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("preview"));
  picture_->setAlignment(Qt::AlignCenter);
  // With kPictureSize 512 the picture area never shrinks below 256 by 256 pixels.
  picture_->setMinimumSize(kPictureSize / 2, kPictureSize / 2);

  status_ = new QLabel(QStringLiteral("Drawing the preview..."), this);
  status_->setObjectName(QStringLiteral("previewStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);

  view_button_ = new QPushButton(QStringLiteral("View in 3D"), this);
  view_button_->setObjectName(QStringLiteral("viewButton"));
  view_button_->setToolTip(QStringLiteral("Writes ") + QDir::toNativeSeparators(ViewPath()) +
                           QStringLiteral(" and opens it in the browser"));
  connect(view_button_, &QPushButton::clicked, this, &ResultWindow::StartView);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(view_button_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(picture_, 1);
  layout->addWidget(status_);
  layout->addLayout(buttons);

  OnProcessEnd(render_, this,
               [this](int code, QProcess::ExitStatus end) { OnRenderFinished(code, end); });
  OnProcessEnd(view_, this,
               [this](int code, QProcess::ExitStatus end) { OnViewFinished(code, end); });
  // Both subcommands need the program, and the picture needs the temporary directory; returning
  // here starts nothing, so PreviewFinished is not emitted.
  if (program.isEmpty() || !directory_.isValid()) {
    view_button_->setEnabled(false);
    status_->setText(QStringLiteral("could not draw the preview: the dunecast program is missing"));
    return;
  }
  render_.start(program, {QStringLiteral("render"), trn_path, QStringLiteral("-o"),
                          directory_.filePath(QStringLiteral("preview.png")),
                          QStringLiteral("--size"), QString::number(kPictureSize)});
}

ResultWindow::~ResultWindow() {
  // Nothing is wanted any more: the processes end at once instead of holding the window up.
  EndProcess(render_, this);
  EndProcess(view_, this);
}

QString ResultWindow::ViewPath() const {
  const QFileInfo trn(trn_path_);
  // completeBaseName drops only the last suffix: /maps/a.b.trn gives /maps/a.b.html.
  return trn.dir().filePath(trn.completeBaseName() + QStringLiteral(".html"));
}

void ResultWindow::StartView() {
  // A click while a page is still being written is ignored; the disabled button normally prevents
  // it.
  if (view_.state() != QProcess::NotRunning) return;
  view_button_->setEnabled(false);
  status_->setText(QStringLiteral("Writing the 3D view..."));
  view_.start(program_, {QStringLiteral("view"), trn_path_, QStringLiteral("-o"), ViewPath()});
}

void ResultWindow::OnViewFinished(int exit_code, QProcess::ExitStatus status) {
  // Enabled again whatever the outcome, so the user can retry.
  view_button_->setEnabled(true);
  const QString page = QDir::toNativeSeparators(ViewPath());
  if (status != QProcess::NormalExit || exit_code != 0) {
    status_->setText(QStringLiteral("could not write the 3D view: ") + FailureReason(view_));
    emit ViewFinished(false);
    return;
  }
  // The page exists at this point even when no browser takes it, so the message names where it is.
  if (!open_url_(QUrl::fromLocalFile(ViewPath()))) {
    status_->setText(QStringLiteral("could not open a browser: the 3D view is in ") + page);
    emit ViewFinished(false);
    return;
  }
  status_->setText(QStringLiteral("3D view: ") + page);
  emit ViewFinished(true);
}

void ResultWindow::OnRenderFinished(int exit_code, QProcess::ExitStatus status) {
  // The file is loaded before the checks: an exit code of 0 with a missing or unreadable picture
  // still counts as a failure.
  const QPixmap picture(directory_.filePath(QStringLiteral("preview.png")));
  if (status == QProcess::NormalExit && exit_code == 0 && !picture.isNull()) {
    picture_->setPixmap(picture);
    status_->setText(QDir::toNativeSeparators(trn_path_));
    emit PreviewFinished(true);
    return;
  }
  status_->setText(QStringLiteral("could not draw the preview: ") + FailureReason(render_));
  emit PreviewFinished(false);
}

QString FindCommandLineProgram() {
  // The program beside this one wins over any on the PATH; findExecutable returns empty when there
  // is none.
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/dunecast");
  if (QFileInfo(beside).isExecutable()) return beside;
  return QStandardPaths::findExecutable(QStringLiteral("dunecast"));
}

}  // namespace dunecast

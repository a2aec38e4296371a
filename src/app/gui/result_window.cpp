#include "app/gui/result_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace dunecast {

ResultWindow::ResultWindow(const QString& trn_path, const QString& program, QWidget* parent)
    : QDialog(parent), trn_path_(trn_path) {
  setWindowTitle(QFileInfo(trn_path).fileName());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);

  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("preview"));
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setMinimumSize(kPictureSize / 2, kPictureSize / 2);

  status_ = new QLabel(QStringLiteral("Drawing the preview..."), this);
  status_->setObjectName(QStringLiteral("previewStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);

  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(picture_, 1);
  layout->addWidget(status_);
  layout->addWidget(close, 0, Qt::AlignRight);

  connect(&render_, &QProcess::finished, this, &ResultWindow::OnRenderFinished);
  connect(&render_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A program that never ran reports no end of its own.
    if (error == QProcess::FailedToStart) OnRenderFinished(-1, QProcess::CrashExit);
  });
  render_.setProcessChannelMode(QProcess::SeparateChannels);
  if (program.isEmpty() || !directory_.isValid()) {
    status_->setText(QStringLiteral("could not draw the preview: the dunecast program is missing"));
    return;
  }
  render_.start(program, {QStringLiteral("render"), trn_path, QStringLiteral("-o"),
                          directory_.filePath(QStringLiteral("preview.png")),
                          QStringLiteral("--size"), QString::number(kPictureSize)});
}

ResultWindow::~ResultWindow() {
  // The picture is no longer wanted: the drawing ends at once instead of holding the window up.
  disconnect(&render_, nullptr, this, nullptr);
  if (render_.state() != QProcess::NotRunning) {
    render_.kill();
    render_.waitForFinished();
  }
}

void ResultWindow::OnRenderFinished(int exit_code, QProcess::ExitStatus status) {
  const QPixmap picture(directory_.filePath(QStringLiteral("preview.png")));
  if (status == QProcess::NormalExit && exit_code == 0 && !picture.isNull()) {
    picture_->setPixmap(picture);
    status_->setText(QDir::toNativeSeparators(trn_path_));
    emit PreviewFinished(true);
    return;
  }
  // The command's own message says what went wrong; without one, how it ended.
  QString reason = QString::fromLocal8Bit(render_.readAllStandardError()).trimmed();
  if (reason.isEmpty()) reason = render_.errorString();
  status_->setText(QStringLiteral("could not draw the preview: ") + reason);
  emit PreviewFinished(false);
}

QString FindCommandLineProgram() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/dunecast");
  if (QFileInfo(beside).isExecutable()) return beside;
  return QStandardPaths::findExecutable(QStringLiteral("dunecast"));
}

}  // namespace dunecast

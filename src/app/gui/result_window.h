#pragma once
// The result of a build, one click from the dialog: the preview picture of the new terrain,
// the same drawing as `dunecast render`. The picture is drawn by that command in a process of
// its own: reading a large terrain takes seconds and much memory, and a process can be ended
// at once when the window closes, where a thread would hold the window up until it finished.

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class QLabel;

namespace dunecast {

class ResultWindow final : public QDialog {
  Q_OBJECT

 public:
  // The longer side of the picture, in pixels.
  static constexpr int kPictureSize = 512;

  // Starts drawing |trn_path| with |program| (the dunecast command line).
  ResultWindow(const QString& trn_path, const QString& program, QWidget* parent = nullptr);
  // Ends a drawing that is still running.
  ~ResultWindow() override;

  const QString& TrnPath() const { return trn_path_; }

 signals:
  // The picture is shown (true) or could not be drawn (false; the window says why).
  void PreviewFinished(bool shown);

 private:
  void OnRenderFinished(int exit_code, QProcess::ExitStatus status);

  QString trn_path_;
  QTemporaryDir directory_;
  QProcess render_;
  QLabel* picture_ = nullptr;
  QLabel* status_ = nullptr;
};

// The dunecast command line beside this program, else the one on the PATH; empty when there
// is none.
QString FindCommandLineProgram();

}  // namespace dunecast

#pragma once
// The result of a build, one click from the dialog: the preview picture of the new terrain,
// the same drawing as `dunecast render`, and a button that writes the terrain's 3D page (as
// `dunecast view` does, beside the terrain file) and opens it in the browser. Both are made by
// the command line in processes of their own: reading a large terrain takes seconds and much
// memory, and a process can be ended at once when the window closes, where a thread would hold
// the window up until it finished.

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;

namespace dunecast {

class ResultWindow final : public QDialog {
  Q_OBJECT

 public:
  // The longer side of the picture, in pixels.
  static constexpr int kPictureSize = 512;

  // Opens a written page; the default hands it to the desktop's browser.
  using UrlOpener = std::function<bool(const QUrl&)>;

  // Starts drawing |trn_path| with |program| (the dunecast command line).
  ResultWindow(const QString& trn_path, const QString& program, QWidget* parent = nullptr,
               UrlOpener open_url = {});
  // Ends a drawing or a page that is still being made.
  ~ResultWindow() override;

  const QString& TrnPath() const { return trn_path_; }
  // Where the 3D page goes: TERRAIN.html beside the terrain file, as `dunecast view` writes it.
  QString ViewPath() const;

 signals:
  // The picture is shown (true) or could not be drawn (false; the window says why).
  void PreviewFinished(bool shown);
  // The 3D page was written and handed to the browser (true), or not (false; the window says
  // why).
  void ViewFinished(bool opened);

 private:
  void StartView();
  void OnRenderFinished(int exit_code, QProcess::ExitStatus status);
  void OnViewFinished(int exit_code, QProcess::ExitStatus status);

  QString trn_path_;
  QString program_;
  UrlOpener open_url_;
  QTemporaryDir directory_;
  QProcess render_;
  QProcess view_;
  QLabel* picture_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* view_button_ = nullptr;
};

// The dunecast command line beside this program, else the one on the PATH; empty when there
// is none.
QString FindCommandLineProgram();

}  // namespace dunecast

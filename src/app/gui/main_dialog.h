#pragma once
// The main dialog "Dunecast": the user names a .ter file (typed, remembered from the last run,
// dropped on the window or chosen in a file dialog) and presses Process; each press runs one
// build on a worker thread while the dialog stays responsive and shows the build's status line
// and a progress bar. After a successful build "Show" opens the result. With "Rebuild on
// change" ticked, Process starts the live loop instead: the build runs again whenever the
// specifier or a file it names changes, until the box is unticked or the dialog closes.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/gui/build_runner.h"
#include "app/gui/label_status_sink.h"
#include "app/gui/message_box_presenter.h"
#include "app/gui/result_window.h"

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;

namespace dunecast {

class BuildStages;

struct MainDialogOptions {
  // Set for a start with a .ter path on the command line: that file is built at once.
  std::optional<std::string> command_line_ter;
  // Set for `--open TERRAIN.ter` (what the desktop entry passes): the path field shows that
  // file instead of the remembered one, and nothing is built until Process.
  std::optional<std::string> open_ter;
  // Null: real message boxes.
  MessageBoxPresenter* messages = nullptr;
  // Null: the standard stages.
  BuildStages* stages = nullptr;
  // Asks the user for a .ter file; an empty result means cancelled. Null: the file dialog.
  std::function<QString(QWidget* parent)> choose_file;
  // The dunecast command line, which draws the result's preview. Empty: the one beside this
  // program, else the one on the PATH.
  QString command_line_program;
};

class MainDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit MainDialog(const MainDialogOptions& options = {}, QWidget* parent = nullptr);
  ~MainDialog() override;

  // 1 once a build with exit-when-done (a command-line start) has succeeded, else 0.
  int ExitStatus() const { return exit_status_; }
  bool BuildRunning() const { return runner_.Busy(); }
  // The result window "Show" opened last, while it is open.
  ResultWindow* Result() const { return result_; }

  // Exit, Cancel, Escape and the window's close button end here. Without a running build the
  // dialog closes; with one it asks the build to stop, shows "Cancelling..." and closes once
  // the build has let go, never waiting on it.
  void done(int result) override;

 signals:
  // Emitted on the dialog thread when a build's worker has ended.
  void BuildFinished(bool ok);
  // Emitted on the dialog thread after each build of a watch ("Rebuild on change").
  void Rebuilt(bool ok);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Drops of a .ter file on the path field fill the field, as drops on the window do.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void Browse();
  void Process();
  void StartBuild(const std::string& ter_path);
  void OnBuildFinished(uint64_t build_id, bool ok);
  void OnRebuilt(uint64_t build_id, bool ok);
  void ShowResult();
  bool TakeDrop(const QMimeData* data, bool drop);
  void SetEditText(const QString& text);
  void ShowWarning(const QString& text);
  void ShowAbout();

  std::unique_ptr<MessageBoxPresenter> own_messages_;
  MessageBoxPresenter* messages_;
  std::function<QString(QWidget*)> choose_file_;
  std::string settings_path_;

  QPushButton* process_button_ = nullptr;
  QPushButton* exit_button_ = nullptr;
  QPushButton* browse_button_ = nullptr;
  QLineEdit* ter_edit_ = nullptr;
  QGroupBox* status_group_ = nullptr;
  QLabel* status_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QPushButton* show_button_ = nullptr;
  QCheckBox* rebuild_check_ = nullptr;
  QPointer<ResultWindow> result_;
  QString command_line_program_;
  std::string last_trn_path_;  // of the build "Show" shows

  std::unique_ptr<LabelStatusSink> status_sink_;  // reports to status_label_
  BuildRunner runner_;
  // Set by a command-line start and kept, so a later build from that dialog also ends it.
  bool exit_when_done_ = false;
  int exit_status_ = 0;
  // Tells a late end-of-build notice of an earlier worker from the current one.
  uint64_t build_id_ = 0;
  // Set while a build is asked to stop so that the dialog can close; the result to close with.
  bool closing_ = false;
  int closing_result_ = 0;
};

}  // namespace dunecast

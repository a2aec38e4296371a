// dunecast-gui: the dialog front end. With a .ter path as its first argument it builds that
// file at once and ends with exit status 1 when the build succeeds; `--open TERRAIN.ter` only
// puts the path in the field (what the desktop entry does for a .ter file it opens).

#include <QApplication>
#include <csignal>
#include <optional>
#include <string>

#include "app/gui/app_icon.h"
#include "app/gui/main_dialog.h"

int main(int argc, char** argv) {
  // A build beyond the file-size limit fails with "File too large" instead of ending the
  // dialog.
  std::signal(SIGXFSZ, SIG_IGN);
  // Consumes Qt's own options, so argv[1] is ours.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("dunecast"));
  QApplication::setWindowIcon(dunecast::AppIcon());

  dunecast::MainDialogOptions options;
  if (argc > 2 && std::string(argv[1]) == "--open") {
    options.open_ter = std::string(argv[2]);
  } else if (argc > 1) {
    options.command_line_ter = std::string(argv[1]);
  }
  dunecast::MainDialog dialog(options);
  dialog.exec();
  return dialog.ExitStatus();
}

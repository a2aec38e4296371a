// dunecast-gui: the dialog front end. With a .ter path as its first argument it builds that
// file at once and ends with exit status 1 when the build succeeds; `--open TERRAIN.ter` only
// puts the path in the field (what the desktop entry does for a .ter file it opens).

#include <QApplication>
#include <QtGlobal>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/gui/app_icon.h"
#include "app/gui/main_dialog.h"
#include "app/version.h"

namespace {

const char kHelp[] =
    "Usage: dunecast-gui [TERRAIN.ter | --open TERRAIN.ter | --help | --version]\n"
    "\n"
    "The dialog that builds a terrain file (.trn) from a Terrain Specifier File (.ter).\n"
    "\n"
    "  TERRAIN.ter          build it at once and show the result\n"
    "  --open TERRAIN.ter   put the path in the dialog's field, to build when asked\n"
    "  --help               print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Qt's own options (such as -platform offscreen) come first. Without a display the dialog\n"
    "cannot start; 'dunecast build' builds without one.\n";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// True when Qt is told where to draw (an argument or the environment), or a display is named.
bool HasAPlace(int argc, char** argv) {
  if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-platform") return true;
  }
  return false;
}

// While the application starts: a display that cannot be opened is a failure with a reason,
// not an abort.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "dunecast-gui: cannot show the dialog: no display could be opened\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc > 1 && std::string(argv[1]) == "--version") {
    std::fputs("dunecast-gui " DUNECAST_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!HasAPlace(argc, argv)) {
    std::fputs(
        "dunecast-gui: cannot show the dialog: no display (neither DISPLAY nor WAYLAND_DISPLAY "
        "is set); 'dunecast build' builds without one\n",
        stderr);
    return 1;
  }
  // A build beyond the file-size limit fails with "File too large" instead of ending the
  // dialog.
  std::signal(SIGXFSZ, SIG_IGN);
  // Consumes Qt's own options, so argv[1] is ours.
  const QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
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

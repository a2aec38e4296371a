/*
 * Qt test for where the settings file lives and how a remembered terrain path is written to it.
 * The path test sets HOME and XDG_CONFIG_HOME through ScopedEnv for each data row, so each row
 * sees only its own values and the old environment comes back afterwards. The write test works in
 * a temporary directory and reads the result back through Profile.
 */
#include "app/gui/settings_file.h"

#include <QTemporaryDir>
#include <QTest>

#include "base/profile.h"
#include "gui/gui_tests.h"

namespace dunecast::testing {

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

class SettingsFileTest : public QObject {
  Q_OBJECT

 private slots:
  void PathFollowsXdgConfigHome_data() {
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute") << QByteArray("/cfg/x") << "/cfg/x/dunecast/dunecast.ini";
    // Both the empty and the relative value are expected to fall back to HOME plus .config.
    QTest::newRow("empty: home") << QByteArray("") << "/home/u/.config/dunecast/dunecast.ini";
    QTest::newRow("relative is ignored")
        << QByteArray("cfg") << "/home/u/.config/dunecast/dunecast.ini";
  }
  void PathFollowsXdgConfigHome() {
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    const ScopedEnv home("HOME", "/home/u");
    const ScopedEnv config("XDG_CONFIG_HOME", xdg);
    QCOMPARE(QString::fromStdString(SettingsFilePath()), expected);
  }

  void RememberCreatesDirectoryAndKeepsOtherKeys() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a/b/dunecast.ini").toStdString();
    // The directories a/b do not exist yet, so reading is expected to give an empty path.
    QVERIFY(ReadRememberedTerPath(path).empty());

    QVERIFY(RememberTerPath(path, "/maps/one.ter"));
    // Another section is written between the two calls, so the second RememberTerPath must keep it
    // while replacing Defaults/TerFileName.
    QVERIFY(WriteProfileString(path, "Other", "Key", "kept"));
    QVERIFY(RememberTerPath(path, "/maps/two.ter"));

    QCOMPARE(QString::fromStdString(ReadRememberedTerPath(path)), "/maps/two.ter");
    const Profile profile = Profile::Load(path);
    QCOMPARE(QString::fromStdString(profile.GetString("Defaults", "TerFileName", "")),
             "/maps/two.ter");
    QCOMPARE(QString::fromStdString(profile.GetString("Other", "Key", "")), "kept");
  }
};

}  // namespace

std::unique_ptr<QObject> MakeSettingsFileTest() {
  return std::make_unique<SettingsFileTest>();
}

}  // namespace dunecast::testing

#include "settings_file_test.moc"

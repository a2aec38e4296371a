// Runs every test class of the dialog in one QApplication.

#include <QApplication>
#include <QTest>

#include "gui/gui_tests.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failures = 0;
  for (auto make :
       {dunecast::testing::MakeSettingsFileTest, dunecast::testing::MakeLabelStatusSinkTest,
        dunecast::testing::MakeMainDialogTest}) {
    const std::unique_ptr<QObject> test = make();
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}

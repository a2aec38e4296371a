#pragma once
// The test classes of the dialog, run one after another by gui_tests_main.cpp.

#include <QObject>
#include <memory>

namespace dunecast::testing {

std::unique_ptr<QObject> MakeLabelStatusSinkTest();
std::unique_ptr<QObject> MakeMainDialogTest();
std::unique_ptr<QObject> MakeSettingsFileTest();

}  // namespace dunecast::testing

/*
 * Shows each warning as a modal Qt message box with a single OK button, returning once closed.
 */
#include "app/gui/message_box_presenter.h"

#include <QMessageBox>

namespace dunecast {

void QtMessageBoxPresenter::ShowWarning(QWidget* parent, const QString& caption,
                                        const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace dunecast

#pragma once
// Every message box of the dialog goes through one presenter, so that tests can observe the
// boxes without a person to close them.

#include <QString>

class QWidget;

namespace dunecast {

class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  // A modal box with an exclamation icon and an OK button; returns once it is closed.
  virtual void ShowWarning(QWidget* parent, const QString& caption, const QString& text) = 0;
};

class QtMessageBoxPresenter final : public MessageBoxPresenter {
 public:
  void ShowWarning(QWidget* parent, const QString& caption, const QString& text) override;
};

}  // namespace dunecast

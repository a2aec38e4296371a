#pragma once
// "About dunecast": the icon, the version line and OK.

#include <QDialog>

namespace dunecast {

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace dunecast

/*
 * Builds a fixed-size "About" dialog: the application icon at 32 pixels, the version line and an
 * OK button that accepts it, in one row.
 */
#include "app/gui/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/gui/app_icon.h"

namespace dunecast {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About dunecast"));
  // A title and a close button only, with no other buttons in the frame.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcon().pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);

  auto* text = new QLabel(QStringLiteral("dunecast Version 1.0"), this);
  // The object name lets the label be found with findChild.
  text->setObjectName(QStringLiteral("version"));
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  // Enter presses OK.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(16);
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(text, 1, Qt::AlignTop);
  layout->addSpacing(48);
  layout->addWidget(ok, 0, Qt::AlignTop);
  // The dialog takes the layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace dunecast

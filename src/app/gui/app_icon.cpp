/*
 * Paints the dunes-and-sun icon on a 32-unit canvas scaled to each pixmap's size, and gathers
 * three sizes into one QIcon for Qt to choose from.
 */
#include "app/gui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace dunecast {

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Every coordinate below is in 32 units: 16 pixels scale by 0.5 and 48 by 1.5.
  painter.scale(size / 32.0, size / 32.0);

  QLinearGradient sky(0, 0, 0, 32);
  sky.setColorAt(0.0, QColor(70, 130, 200));
  sky.setColorAt(1.0, QColor(200, 225, 245));
  painter.setPen(QPen(QColor(40, 60, 90), 1.0));
  painter.setBrush(sky);
  // The half-unit inset keeps the 1-unit outline inside the pixmap.
  painter.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 4, 4);

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 220, 90));
  painter.drawEllipse(QPointF(23, 9), 4, 4);

  // The far dune is painted first and the lighter near dune over its lower part.
  QPainterPath far_dune;
  far_dune.moveTo(1, 22);
  far_dune.cubicTo(8, 13, 14, 13, 20, 20);
  far_dune.cubicTo(24, 17, 28, 16, 31, 18);
  far_dune.lineTo(31, 31);
  far_dune.lineTo(1, 31);
  far_dune.closeSubpath();
  painter.setBrush(QColor(205, 150, 80));
  painter.drawPath(far_dune);

  QPainterPath near_dune;
  near_dune.moveTo(1, 28);
  near_dune.cubicTo(10, 21, 18, 21, 31, 26);
  near_dune.lineTo(31, 31);
  near_dune.lineTo(1, 31);
  near_dune.closeSubpath();
  painter.setBrush(QColor(235, 190, 120));
  painter.drawPath(near_dune);
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  // Drawn anew at 16, 32 and 48 pixels instead of one pixmap being scaled.
  for (int size : {16, 32, 48}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace dunecast

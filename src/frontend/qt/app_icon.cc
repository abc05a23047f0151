/*
 * Paints the icon with one QPainter from back to front, so each shape covers what lies under it:
 * the tile, the two pages, their lines, then the glass. The coordinates are fixed for a 128-pixel
 * square and do not follow kAppIconSize.
 */
#include "frontend/qt/app_icon.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

namespace tesora {

QImage AppIcon() {
  QImage image(kAppIconSize, kAppIconSize, QImage::Format_ARGB32);
  // A new QImage holds uninitialized pixels, so this fill is what makes the corners transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // The tile.
  QLinearGradient tile(0, 8, 0, 120);
  tile.setColorAt(0, QColor(52, 120, 210));
  tile.setColorAt(1, QColor(22, 66, 140));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(6, 6, 116, 116), 22, 22);

  // The open book: two pages meeting at the spine, with lines of entries.
  const QPolygonF left({QPointF(18, 40), QPointF(62, 34), QPointF(62, 98), QPointF(18, 104)});
  const QPolygonF right({QPointF(66, 34), QPointF(110, 40), QPointF(110, 104), QPointF(66, 98)});
  p.setBrush(QColor(250, 250, 245));
  p.drawPolygon(left);
  p.drawPolygon(right);
  p.setPen(QPen(QColor(150, 165, 190), 3, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 5; ++i) {
    // Rows start at y 50, 60, up to 90. The first left line runs from (25, 49.9) to (56, 46),
    // rising towards the spine like the page edges.
    const qreal y = 50 + 10 * i;
    p.drawLine(QPointF(25, y - 0.1 * (i + 1)), QPointF(56, y - 4));
    p.drawLine(QPointF(72, y - 4), QPointF(103, y - 0.1 * (i + 1)));
  }

  // The magnifying glass over the right page.
  p.setPen(QPen(QColor(240, 160, 40), 7, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(QColor(255, 255, 255, 90));
  p.drawEllipse(QPointF(80, 70), 19, 19);
  p.setPen(QPen(QColor(240, 160, 40), 10, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(94, 84), QPointF(108, 98));
  p.end();
  return image;
}

}  // namespace tesora

#include "ui/qt/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vistorra::qt {
namespace {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    const qreal s = size / 16.0;
    // Frame and sky.
    const QRectF frame(0.5 * s, 2.5 * s, 15 * s, 11 * s);
    p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, s * 0.75)));
    p.setBrush(QColor(120, 180, 240));
    p.drawRect(frame);
    // Sun and hills.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 210, 40));
    p.drawEllipse(QPointF(4.5 * s, 5.5 * s), 1.6 * s, 1.6 * s);
    QPainterPath hills;
    hills.moveTo(1 * s, 13 * s);
    hills.lineTo(6 * s, 7.5 * s);
    hills.lineTo(9 * s, 10.5 * s);
    hills.lineTo(11.5 * s, 8.5 * s);
    hills.lineTo(15 * s, 13 * s);
    hills.closeSubpath();
    p.setBrush(QColor(40, 140, 60));
    p.drawPath(hills);
    // The turning arrow in the lower right corner.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 30, 30), std::max(1.5, 1.4 * s), Qt::SolidLine, Qt::RoundCap));
    const QRectF arc(9.5 * s, 9.5 * s, 5.5 * s, 5.5 * s);
    p.drawArc(arc, 30 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    QPolygonF head;
    head << QPointF(15.6 * s, 9.4 * s) << QPointF(15.6 * s, 12.6 * s) << QPointF(12.6 * s, 11.0 * s);
    p.drawPolygon(head);
    return pixmap;
}

} // namespace

QIcon makeAppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(drawIcon(size));
    }
    return icon;
}

} // namespace vistorra::qt

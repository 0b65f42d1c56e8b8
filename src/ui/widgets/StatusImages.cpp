/*
 * Paints one 16 x 16 monitor picture per status with a shared helper, so the three icons differ
 * only in their screen colour and its glint. A status is its icon's index in the list.
 */
#include "ui/widgets/StatusImages.h"

#include <QPainter>
#include <QPixmap>

namespace {
QIcon screen(const QColor& glass)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(QColor(0x70, 0x70, 0x70));
    painter.drawRect(0, 1, 15, 10);                            // the monitor's case
    painter.fillRect(2, 3, 12, 7, glass);                      // the screen
    // lighter(160) gives a shade 60% brighter than the glass.
    painter.fillRect(3, 4, 4, 1, glass.lighter(160));          // a glint
    painter.fillRect(6, 12, 4, 2, QColor(0x50, 0x50, 0x50));   // the neck
    painter.fillRect(3, 14, 10, 2, QColor(0x40, 0x40, 0x40));  // the foot
    return QIcon(pixmap);
}
}  // namespace

QList<QIcon> MakeStatusImages()
{
    return {screen(QColor(0xE0, 0x20, 0x20)), screen(QColor(0x20, 0xB0, 0x30)), screen(QColor(0xF0, 0xC0, 0x10))};
}

/*
 * Draws a row of fixed-width panels from left to right, each a sunken box with its text centred,
 * and reports left-button clicks by their position. The constructor sets the widths once; after
 * that only the texts change, and SetPanelText repaints only when a text differs. Index arguments
 * must name an existing panel.
 */
#include "ui/widgets/StatusBar.h"

#include <QMouseEvent>
#include <QPainter>

StatusBar::StatusBar(const QList<int>& widths, QWidget* parent) : QWidget(parent)
{
    for (int width : widths)
        panels_.append(Panel{width, QString()});
}

void StatusBar::SetPanelText(int index, const QString& text)
{
    if (panels_.at(index).Text == text)
        return;
    panels_[index].Text = text;
    update();
}

// Example: with widths {100, 50, 200}, x 120 gives 1 and x 400 gives 2; with no panels the result
// is -1.
int StatusBar::PanelAt(int x) const
{
    int sum = 0;
    for (int i = 0; i < panels_.size(); ++i) {
        sum += panels_[i].Width;
        if (sum > x)
            return i;
    }
    return int(panels_.size()) - 1;
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    int left = 0;
    for (const Panel& panel : panels_) {
        // Each box is two pixels narrower than its panel, leaving a gap before the next. Dark top
        // and left edges with light bottom and right edges make it look sunken.
        const QRect box(left, 1, panel.Width - 2, height() - 2);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(box.topLeft(), box.topRight());
        painter.drawLine(box.topLeft(), box.bottomLeft());
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(box.bottomLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomRight());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(box.adjusted(2, 0, -2, 0), Qt::AlignCenter, panel.Text);
        left += panel.Width;
    }
}

void StatusBar::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the widget after a press inside it is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click(event->position().toPoint());
}

#include "ui/widgets/FrameBox.h"

FrameBox::FrameBox(const QString& title, QWidget* parent) : QGroupBox(title, parent)
{
    setContentsMargins(QMargins());
}

bool FrameBox::event(QEvent* event)
{
    const bool handled = QGroupBox::event(event);
    // The box sets its margins anew when its style, font or title changes.
    if (contentsMargins() != QMargins())
        setContentsMargins(QMargins());
    return handled;
}

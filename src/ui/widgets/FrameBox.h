#pragma once
#include <QGroupBox>

// A group box whose layout places the controls from the box's own edges: the style's room for the
// frame and the title is left to the layout's margins, so that every control sits where it is put,
// whatever the style and the font.
class FrameBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit FrameBox(const QString& title, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};

#pragma once
#include <QList>
#include <QWidget>

// A status bar of fixed-width panels with centred text, drawn by itself so that a click can be
// placed on a panel by the panels' widths alone.
class StatusBar final : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBar(const QList<int>& widths, QWidget* parent = nullptr);

    int PanelCount() const { return int(panels_.size()); }
    QString PanelText(int index) const { return panels_.at(index).Text; }
    void SetPanelText(int index, const QString& text);
    int PanelWidth(int index) const { return panels_.at(index).Width; }
    // The panel under x: the first whose running sum of widths exceeds x, else the last.
    int PanelAt(int x) const;

signals:
    void Click(QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Panel
    {
        int Width;
        QString Text;
    };
    QList<Panel> panels_;
};

/*
 * Sets the application's font to the form font at construction and swallows standard exceptions
 * thrown during event delivery.
 */
#include "app/Application.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setFont(FormFont());
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception&) {
        return false;
    }
}

QFont TApplication::FormFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    return font;
}

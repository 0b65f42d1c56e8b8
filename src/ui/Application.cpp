#include "ui/Application.h"

#include <QLibraryInfo>
#include <QTranslator>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // The classic look with framed group boxes, unless the user chose a style of their own.
    if (qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
        setStyle(QStringLiteral("Windows"));
    setFont(FormFont());
    setWindowIcon(ProgramIcon());
    // The desktop entry this program is started from: the desktop matches its windows to it.
    setDesktopFileName(QStringLiteral(LANZHOU_APP_ID));
    // What Qt itself shows (the file dialogs, the edit fields' menus) in Chinese like the rest.
    auto* translator = new QTranslator(this);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
    else
        qCWarning(lcUi) << "Qt's Chinese translation is not installed (Debian: qt6-translations-l10n)";
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "an event for" << receiver << "ended by an error:" << e.what();
        return false;
    }
}

QFont Application::FormFont()
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    return font;
}

const QList<int> Application::ProgramIconSizes = {LANZHOU_ICON_SIZES};  // as the build draws them

QIcon Application::ProgramIcon()
{
    QIcon icon;
    for (const int size : ProgramIconSizes)
        icon.addFile(QStringLiteral(":/icons/lanzhou-%1.png").arg(size), QSize(size, size));
    return icon;
}

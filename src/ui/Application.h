#pragma once
#include "core/Logging.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QList>

#include <exception>
#include <source_location>

// The application object. An exception that escapes an event handler is discarded here, so that
// the program goes on as if the command had not been given.
class Application final : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    static QFont FormFont();
    // The program's icon in every size it is drawn in; every window and dialog shows it.
    static QIcon ProgramIcon();
    static const QList<int> ProgramIconSizes;
};

// Runs one event handler; any exception it raises is discarded without a message to the user, as
// the application-wide handler does, and leaves a warning naming the handler. Handlers call this at
// their boundary so that nothing unwinds through the toolkit's own frames.
template <typename Fn>
void Guarded(Fn&& handler, const std::source_location where = std::source_location::current()) noexcept
{
    try {
        handler();
    } catch (const std::exception& e) {
        qCWarning(lcUi, "%s (line %u) ended by an error: %s", where.function_name(), unsigned(where.line()), e.what());
    }
}

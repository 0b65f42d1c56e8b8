#pragma once
#include <QApplication>
#include <QFont>

#include <exception>

// The application object. An exception that escapes an event handler is discarded here, so that
// the program goes on as if the command had not been given.
class TApplication final : public QApplication
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    static QFont FormFont();
};

// Runs one event handler; any exception it raises is discarded without a message, as the
// application-wide handler does. Handlers call this at their boundary so that nothing unwinds
// through the toolkit's own frames.
template <typename Fn>
void Guarded(Fn&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception&) {
    }
}

#pragma once
// Windows and dialogs keep their controls to themselves: tests find them by name, as a user finds
// them by their place and caption.
#include <QObject>
#include <QString>

// The control of that name and type under parent; the test stops when there is none.
template <typename W>
W* control(const QObject& parent, const QString& name)
{
    W* found = parent.findChild<W*>(name);
    if (!found)
        qFatal("no %s named %s", W::staticMetaObject.className(), qPrintable(name));
    return found;
}

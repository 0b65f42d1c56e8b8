#pragma once
// Modal dialogs in tests: opened by a command, worked in while they are open.
#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs `open`, which opens a modal dialog, and `inside` in that dialog once it is open; the dialog
// is closed afterwards unless `inside` closed it. False when no dialog opened.
inline bool inModal(const std::function<void()>& open, const std::function<void(QDialog&)>& inside)
{
    bool opened = false;
    QTimer wait;  // gone with this call: it never fires into a later test
    wait.setSingleShot(true);
    QObject::connect(&wait, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        inside(*dialog);
        if (dialog->isVisible())
            dialog->close();
    });
    wait.start(0);
    open();
    return opened;
}

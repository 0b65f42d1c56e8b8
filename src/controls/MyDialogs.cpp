/*
 * Shows the program's message boxes with QMessageBox. Each box is titled with the executable's
 * base name, has its OK and Cancel buttons relabelled in Chinese, and runs application-modal.
 * Instance returns the service set through SetInstance, or else a function-local real one.
 */
#include "controls/MyDialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QAbstractButton>
#include <QMessageBox>

namespace {
// Not owned. When null, Instance returns the built-in service.
TMessageService* current = nullptr;

QString applicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Only the high nibble of the style picks the icon. The low nibble is ignored because Confirm
// always shows OK and Cancel. For example, StyleOkCancelQuestion is 0x21, and 0x21 & 0xF0 is 0x20,
// so a question icon.
QMessageBox::Icon iconOf(unsigned style)
{
    switch (style & 0xF0) {
    case 0x10:
        return QMessageBox::Critical;
    case 0x20:
        return QMessageBox::Question;
    case 0x30:
        return QMessageBox::Warning;
    case 0x40:
        return QMessageBox::Information;
    case 0x50:  // no icon of its own; the warning icon suits the one confirmation that uses it
        return QMessageBox::Warning;
    default:
        return QMessageBox::NoIcon;
    }
}

// Buttons the box lacks are skipped. Returns whatever exec reports.
int run(QMessageBox& box)
{
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->setText(QStringLiteral("确定"));
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("取消"));
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}
}  // namespace

void TMessageService::Notice(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok);
    run(box);
}

void TMessageService::Error(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok);
    run(box);
}

int TMessageService::Confirm(const QString& text, const QString& caption, unsigned style)
{
    QMessageBox box(iconOf(style), caption, text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    // Any close other than the OK button counts as IDCANCEL.
    return run(box) == QMessageBox::Ok ? IDOK : IDCANCEL;
}

TMessageService& TMessageService::Instance()
{
    static TMessageService real;
    return current ? *current : real;
}

void TMessageService::SetInstance(TMessageService* service)
{
    current = service;
}

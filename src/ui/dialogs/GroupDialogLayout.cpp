/*
 * Shared building blocks of both group dialogs. One function lays out a fixed-size form with a
 * label, a name field and a default action button, handing the field and button back through
 * reference parameters. The other validates a proposed name against the server store.
 */
#include "ui/dialogs/GroupDialogLayout.h"

#include "core/servers/ServerService.h"
#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// edit and button are out parameters, set to the new widgets; the dialog owns those widgets.
void BuildGroupDialog(QDialog& dialog, const QString& name, const QString& title, const QString& action,
                      QLineEdit*& edit, QPushButton*& button)
{
    dialog.setObjectName(name);
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    dialog.setModal(true);
    // The fixed size, together with MSWindowsFixedSizeDialogHint, keeps the dialog from being
    // resized.
    dialog.setFixedSize(262, 76);
    dialog.setFont(Application::FormFont());

    auto* label = new QLabel(QStringLiteral("分组名："), &dialog);
    label->setFixedSize(52, 21);
    edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("nameEdit"));
    edit->setFixedHeight(21);
    button = new QPushButton(action, &dialog);
    button->setObjectName(QStringLiteral("actionButton"));
    button->setFixedSize(75, 25);
    button->setDefault(true);  // Enter in the name field does it; Esc closes the dialog
    auto* layout = new QGridLayout(&dialog);
    layout->setContentsMargins(8, 12, 8, 8);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(10);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edit, 0, 1);
    layout->addWidget(button, 1, 1, Qt::AlignRight);
    layout->setRowStretch(2, 1);
}

// The checks run in order, so a blank name never reaches the lookup, and a name containing '=' is
// refused before anyone checks whether it is taken.
bool CheckGroupName(ServerService& servers, QLineEdit* edit, const QString& takenNotice)
{
    const QString name = edit->text();
    QString notice;
    if (IsBlankText(name))
        notice = QStringLiteral("分组名称不可为空");
    else if (name.contains(u'='))
        notice = QStringLiteral("分组名称不可包含“=”，请重新输入！");
    else if (servers.findGroup(name))
        notice = takenNotice;
    else
        return true;
    ShowMessage(notice);
    edit->setFocus();
    return false;
}

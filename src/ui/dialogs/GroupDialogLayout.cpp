#include "ui/dialogs/GroupDialogLayout.h"

#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"
#include "core/text/TextRoutines.h"
#include "core/data/ProcessState.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void BuildGroupDialog(QDialog& dialog, const QString& name, const QString& title, const QString& action,
                      QLineEdit*& edit, QPushButton*& button)
{
    dialog.setObjectName(name);
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    dialog.setModal(true);
    dialog.setFixedSize(262, 76);
    dialog.setFont(Application::FormFont());

    auto* label = new QLabel(QStringLiteral("分组名："), &dialog);
    label->setGeometry(8, 12, 52, 21);
    edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->setGeometry(60, 12, 194, 21);
    button = new QPushButton(action, &dialog);
    button->setObjectName(QStringLiteral("Button2"));
    button->setGeometry(179, 43, 75, 25);
    button->setDefault(true);  // Enter in the name field does it; Esc closes the dialog
}

bool CheckGroupName(QLineEdit* edit, const QString& takenNotice)
{
    const QString name = edit->text();
    QString notice;
    if (IsBlankText(name))
        notice = QStringLiteral("分组名称不可为空");
    else if (name.contains(u'='))
        notice = QStringLiteral("分组名称不可包含“=”，请重新输入！");
    else if (!GroupList.Value(name).isEmpty())
        notice = takenNotice;
    else
        return true;
    ShowMessage(notice);
    edit->setFocus();
    return false;
}

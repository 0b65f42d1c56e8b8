#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

// The layout the two group dialogs share: "分组名：", the name field and one action button.
void BuildGroupDialog(QDialog& dialog, const QString& name, const QString& title, const QString& action,
                      QLineEdit*& edit, QPushButton*& button);

// Group names are kept as name "=" identifier pairs, so a name may not carry an "=" of its own.
inline const QString GroupNameWithEquals = QStringLiteral("分组名称不可包含“=”，请重新输入！");

#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

// The layout the two group dialogs share: "分组名：", the name field and one action button.
void BuildGroupDialog(QDialog& dialog, const QString& name, const QString& title, const QString& action,
                      QLineEdit*& edit, QPushButton*& button);

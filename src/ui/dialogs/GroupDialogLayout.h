#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;
class ServerService;

// The layout the two group dialogs share: "分组名：", the name field and one action button.
void BuildGroupDialog(QDialog& dialog, const QString& name, const QString& title, const QString& action,
                      QLineEdit*& edit, QPushButton*& button);

// The checks a new group name passes in both dialogs: not blank, no "=" (group names are kept as
// name "=" identifier pairs), not taken in any letter case. On failure the notice is shown (takenNotice
// for a name in use), the field gets the focus and the result is false.
bool CheckGroupName(ServerService& servers, QLineEdit* edit, const QString& takenNotice);

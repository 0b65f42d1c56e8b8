#pragma once
// What every test that starts the main window needs: a scratch data folder named by
// LANZHOU_DATA_DIR, scripted message boxes, and a main window whose clock stands at a fixed instant.
#include "support/Controls.h"
#include "support/ScriptedDialogs.h"
#include "support/StoredFile.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class MainWindow;

class MainWindowFixture
{
public:
    MainWindowFixture();
    ~MainWindowFixture();
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    QString dataDir() const { return dir_.path(); }
    QString dbPath() const { return dir_.filePath(QStringLiteral("ClientData.Dat")); }

    // A new main window with its clock at Now, its size and place kept in the scratch folder, shown:
    // the start sequence runs before it becomes visible. With activate, it is also the active window,
    // so that shortcut keys reach it.
    std::unique_ptr<MainWindow> start(bool activate = false);
    // Closes the window and starts a new one, as a second run would.
    std::unique_ptr<MainWindow> restart(std::unique_ptr<MainWindow>& form);

    // A click (or a double-click) on server row `row`, as the user makes it.
    static void clickServer(MainWindow& form, int row, bool twice = false);
    // A click on the row of group `group` (0 for the first group; the group list shows the two views
    // "全部服务器" and "即将到期" above the groups).
    static void clickGroup(MainWindow& form, int group);
    // A click on a row of the group list, views included.
    static void clickGroupListRow(MainWindow& form, int row);

    ScriptedDialogs dialogs;

private:
    QTemporaryDir dir_;
};

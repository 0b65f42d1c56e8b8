/*
 * Gives each test a scratch data folder through LANZHOU_DATA_DIR, starts main windows that use it,
 * and drives their server and group lists with real mouse clicks. Lists are found by object name
 * through control, which stops the test when one is missing. The constructor must run before
 * start, because a window takes its data folder from the environment variable.
 */
#include "support/MainWindowFixture.h"

#include "core/cipher/PasswordVault.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"

#include <QApplication>
#include <QFile>
#include <QTest>

MainWindowFixture::MainWindowFixture()
{
    // Set for the whole process while the fixture lives, so every window made by start reads and
    // writes under dir_; the destructor removes it before dir_ goes away.
    qputenv("LANZHOU_DATA_DIR", QFile::encodeName(dir_.path()));
    // A startup password's key made in a test costs next to nothing (the cost is stored with the file).
    PasswordVault::SetDefaultPasswordCost({1, 8192});
}

MainWindowFixture::~MainWindowFixture()
{
    qunsetenv("LANZHOU_DATA_DIR");
}

std::unique_ptr<MainWindow> MainWindowFixture::start(bool activate)
{
    auto form = std::make_unique<MainWindow>();
    // A fixed instant, so anything that depends on dates gives the same result on every run.
    form->SetClock([] { return Now; });
    form->SetWindowStateFile(dir_.filePath(QStringLiteral("window.ini")));
    form->show();
    if (activate)
        QApplication::setActiveWindow(form.get());
    return form;
}

std::unique_ptr<MainWindow> MainWindowFixture::restart(std::unique_ptr<MainWindow>& form)
{
    // Closing first runs the window's own close handling; the reset destroys it before start
    // builds the next, so two windows never exist at once and form is left empty.
    form->close();
    form.reset();
    return start();
}

void MainWindowFixture::clickServer(MainWindow& form, int row, bool twice)
{
    auto* list = control<ReportGrid>(form, QStringLiteral("serverList"));
    QWidget* cells = list->viewport();
    // The centre of the row's first cell, in viewport coordinates, because the viewport is the
    // widget that receives the clicks.
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(cells, Qt::LeftButton, {}, at);
    // The double-click comes after a single click, as a user's real double-click does.
    if (twice)
        QTest::mouseDClick(cells, Qt::LeftButton, {}, at);
}

void MainWindowFixture::clickGroup(MainWindow& form, int group)
{
    // The view rows come first: group 0 is row ViewRows, group 1 is row ViewRows + 1.
    clickGroupListRow(form, ViewRows + group);
}

void MainWindowFixture::clickGroupListRow(MainWindow& form, int row)
{
    auto* list = control<ReportGrid>(form, QStringLiteral("groupList"));
    const QPoint at = list->visualRect(list->model()->index(row, 2)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

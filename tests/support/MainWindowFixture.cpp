#include "support/MainWindowFixture.h"

#include "core/cipher/PasswordVault.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"

#include <QApplication>
#include <QFile>
#include <QTest>

MainWindowFixture::MainWindowFixture()
{
    qputenv("LANZHOU_DATA_DIR", QFile::encodeName(dir_.path()));
    ResetProcessState();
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
    form->DataModule2->Now = [] { return Now; };
    form->WindowStateFile = dir_.filePath(QStringLiteral("window.ini"));
    form->show();
    if (activate)
        QApplication::setActiveWindow(form.get());
    return form;
}

std::unique_ptr<MainWindow> MainWindowFixture::restart(std::unique_ptr<MainWindow>& form)
{
    form->close();
    form.reset();
    ResetProcessState();
    return start();
}

void MainWindowFixture::clickServer(MainWindow& form, int row, bool twice)
{
    QWidget* cells = form.NextGrid1->viewport();
    const QPoint at = form.NextGrid1->visualRect(form.NextGrid1->model()->index(row, 1)).center();
    QTest::mouseClick(cells, Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(cells, Qt::LeftButton, {}, at);
}

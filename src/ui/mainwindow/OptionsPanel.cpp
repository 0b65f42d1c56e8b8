// The connection options panel of the main window: each option is stored the moment it changes.
#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/MessageBoxes.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>

namespace {
QCheckBox* checkBox(const QString& name, const QString& text, QWidget* parent, const QRect& place)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    return box;
}

QRadioButton* radio(const QString& name, const QString& text, int tag, QWidget* parent, const QRect& place)
{
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(name);
    button->setProperty("Tag", tag);
    button->setGeometry(place);
    return button;
}
}  // namespace

void MainWindow::createOptionsPanel(QGroupBox* box)
{
    auto* resolution = new QLabel(QStringLiteral("分辨率："), box);
    resolution->adjustSize();
    resolution->move(4, 27);
    ComboBox1 = new QComboBox(box);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(48, 24, 80, 22);
    ComboBox1->addItems({QStringLiteral("800x600"), QStringLiteral("1024x768"), QStringLiteral("1152x864"),
                         QStringLiteral("1280x720"), QStringLiteral("1280x768"), QStringLiteral("1280x960"),
                         QStringLiteral("1366x720"), QStringLiteral("1366x768"), QStringLiteral("1400x900"),
                         QStringLiteral("1600x900"), QStringLiteral("1680x1080"), QStringLiteral("1920x1080"),
                         QStringLiteral("最大化")});
    Label6 = new QLabel(QStringLiteral("多开界面："), box);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->adjustSize();
    Label6->move(134, 27);
    RzSpinEdit2 = new QSpinBox(box);
    RzSpinEdit2->setObjectName(QStringLiteral("RzSpinEdit2"));
    RzSpinEdit2->setGeometry(195, 24, 42, 21);
    RzSpinEdit2->setRange(1, 20);
    RzSpinEdit2->setValue(1);
    RzSpinEdit2->setAlignment(Qt::AlignCenter);

    CheckBox1 = checkBox(QStringLiteral("CheckBox1"), QStringLiteral("加载本地磁盘"), box, {6, 61, 95, 17});
    CheckBox3 = checkBox(QStringLiteral("CheckBox3"), QStringLiteral("全屏显示登陆"), box, {132, 61, 95, 17});
    CheckBox2 = checkBox(QStringLiteral("CheckBox2"), QStringLiteral("加载桌面背景"), box, {6, 83, 95, 31});
    CheckBox4 = checkBox(QStringLiteral("CheckBox4"), QStringLiteral("忽略错误警告"), box, {132, 83, 95, 31});

    auto* loginMode = new QGroupBox(QStringLiteral("登陆模式配置"), box);
    loginMode->setObjectName(QStringLiteral("GroupBox6"));
    loginMode->setGeometry(2, 123, 236, 48);
    RadioButton1 = radio(QStringLiteral("RadioButton1"), QStringLiteral("默认"), 0, loginMode, {6, 24, 51, 17});
    RadioButton2 = radio(QStringLiteral("RadioButton2"), QStringLiteral("强制登陆1"), 1, loginMode, {66, 24, 77, 17});
    RadioButton3 = radio(QStringLiteral("RadioButton3"), QStringLiteral("强制登陆2"), 2, loginMode, {153, 24, 77, 17});
    RadioButton1->setChecked(true);

    setTabOrder(ComboBox1, RzSpinEdit2);
    setTabOrder(RzSpinEdit2, CheckBox1);
    setTabOrder(CheckBox1, CheckBox3);
    setTabOrder(CheckBox3, CheckBox2);
    setTabOrder(CheckBox2, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, RadioButton3);
    setTabOrder(RadioButton3, CheckBox4);

    // The handlers also run when the program itself sets a control, as at start; UpdatingControls
    // makes them do nothing then.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { Guarded([&] { ComboBox1Change(); }); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { Guarded([&] { CheckBox1Click(); }); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { Guarded([&] { CheckBox2Click(); }); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { Guarded([&] { CheckBox3Click(); }); });
    connect(CheckBox4, &QCheckBox::toggled, this, [this] { Guarded([&] { CheckBox4Click(); }); });
    // A click stores the mode even on the button already checked: a stored mode outside 0..2 shows
    // "默认", and choosing "默认" must then store it.
    for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3})
        connect(button, &QRadioButton::clicked, this, [this, button] { Guarded([&] { RadioButtonClick(button); }); });
}

template <typename Fn>
void MainWindow::updateOption(Fn&& work)
{
    if (UpdatingControls)
        return;
    UpdatingControls = true;
    // Cleared again also when storing fails, so that the panel keeps working.
    const auto clear = qScopeGuard([this] { UpdatingControls = false; });
    const TSetup stored = Setup;
    try {
        work();
    } catch (const std::exception& e) {
        // Not stored: the panel shows again what is stored, and the user is told why, once.
        Setup = stored;
        ShowSettings(Setup);
        ShowError(QStringLiteral("设置没有保存：%1").arg(PlainWords(e)));
    }
}

void MainWindow::CheckBox1Click()
{
    updateOption([this] {
        Setup.LocalDisk = !Setup.LocalDisk;
        CheckBox1->setChecked(Setup.LocalDisk);
        DataModule2->WriteGroupA(QStringLiteral("LocalDisk"), Setup.LocalDisk ? 1 : 0);
    });
}

void MainWindow::CheckBox2Click()
{
    updateOption([this] {
        Setup.ShowWallpaper = !Setup.ShowWallpaper;
        CheckBox2->setChecked(Setup.ShowWallpaper);
        DataModule2->WriteGroupA(QStringLiteral("ShowWallpaper"), Setup.ShowWallpaper ? 1 : 0);
    });
}

void MainWindow::CheckBox3Click()
{
    updateOption([this] {
        Setup.FullScreen = !Setup.FullScreen;
        CheckBox3->setChecked(Setup.FullScreen);
        DataModule2->WriteGroupA(QStringLiteral("FullScreen"), Setup.FullScreen ? 1 : 0);
    });
}

void MainWindow::CheckBox4Click()
{
    updateOption([this] {
        Setup.Waring = CheckBox4->isChecked() ? 0 : 2;
        CheckBox4->setChecked(Setup.Waring == 0);
        DataModule2->WriteGroupA(QStringLiteral("Waring"), Setup.Waring);
    });
}

void MainWindow::ComboBox1Change()
{
    updateOption([this] {
        Setup.PPI = ComboBox1->currentIndex();
        DataModule2->WriteGroupA(QStringLiteral("PPI"), Setup.PPI);
    });
}

void MainWindow::RadioButtonClick(QRadioButton* Sender)
{
    updateOption([this, Sender] {
        Setup.LoginMode = Sender->property("Tag").toInt();
        DataModule2->WriteGroupA(QStringLiteral("LoginMode"), Setup.LoginMode);
    });
}

void MainWindow::ShowSettings(const TSetup& setup)
{
    // Shown while UpdatingControls is set, so the option handlers store nothing back.
    ComboBox1->setCurrentIndex(setup.PPI >= 0 && setup.PPI < ComboBox1->count() ? setup.PPI : DefaultPPI);
    CheckBox1->setChecked(setup.LocalDisk);
    CheckBox2->setChecked(setup.ShowWallpaper);
    CheckBox3->setChecked(setup.FullScreen);
    CheckBox4->setChecked(setup.Waring == 0);
    if (setup.LoginMode == 0)
        RadioButton1->setChecked(true);
    else if (setup.LoginMode == 1)
        RadioButton2->setChecked(true);
    else if (setup.LoginMode == 2)
        RadioButton3->setChecked(true);
}

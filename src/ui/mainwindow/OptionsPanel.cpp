/*
 * Builds the connection-options frame: a resolution list, a session-count box, four check boxes
 * and three login-mode buttons, wired so that each user change is written at once through the
 * store callback. shown_ mirrors what was last stored or shown. Show replaces shown_ and sets the
 * controls with updating_ raised, so the signals those setters fire do nothing. change() raises
 * the same flag while one option is written; if the store throws, it puts shown_ back on the
 * controls and reports the error. The session count is only read through SessionCount and never
 * stored.
 */
#include "ui/mainwindow/OptionsPanel.h"

#include "core/rdp/ConnectionFile.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The new box is owned by parent; its width is always 95, and the height differs per row (17 for
// the first row, 31 for the second).
QCheckBox* checkBox(const QString& name, const QString& text, QWidget* parent, int height)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setFixedSize(95, height);
    return box;
}
}  // namespace

OptionsPanel::OptionsPanel(Store store, QWidget* parent)
    : FrameBox(QStringLiteral("远程登录配置"), parent), store_(std::move(store))
{
    setObjectName(QStringLiteral("optionsPanel"));
    setFixedSize(240, 173);

    auto* resolutionLabel = new QLabel(QStringLiteral("分辨率："), this);
    resolutionLabel->setFixedSize(44, 18);
    resolution_ = new QComboBox(this);
    resolution_->setObjectName(QStringLiteral("resolutionBox"));
    resolution_->setFixedSize(80, 22);
    // A combo index is the stored Resolution value itself; Show falls back to
    // RdpFile::DefaultResolution for a stored index outside this list.
    resolution_->addItems(RdpFile::Resolutions());
    auto* sessionsLabel = new QLabel(QStringLiteral("多开界面："), this);
    sessionsLabel->setObjectName(QStringLiteral("sessionCountLabel"));
    sessionsLabel->setFixedSize(61, 18);
    sessions_ = new QSpinBox(this);
    sessions_->setObjectName(QStringLiteral("sessionCount"));
    sessions_->setFixedSize(42, 21);
    // Limited to 1..20 and starting at 1; no handler is connected, so changing it stores nothing.
    sessions_->setRange(1, 20);
    sessions_->setValue(1);
    sessions_->setAlignment(Qt::AlignCenter);

    localDisk_ = checkBox(QStringLiteral("localDiskBox"), QStringLiteral("加载本地磁盘"), this, 17);
    fullScreen_ = checkBox(QStringLiteral("fullScreenBox"), QStringLiteral("全屏显示登陆"), this, 17);
    wallpaper_ = checkBox(QStringLiteral("wallpaperBox"), QStringLiteral("加载桌面背景"), this, 31);
    ignoreWarnings_ = checkBox(QStringLiteral("ignoreWarningsBox"), QStringLiteral("忽略错误警告"), this, 31);

    auto* loginMode = new FrameBox(QStringLiteral("登陆模式配置"), this);
    loginMode->setObjectName(QStringLiteral("loginModePanel"));
    loginMode->setFixedSize(236, 48);
    const QString names[] = {QStringLiteral("loginDefault"), QStringLiteral("loginAdmin1"),
                             QStringLiteral("loginAdmin2")};
    const QString texts[] = {QStringLiteral("默认"), QStringLiteral("强制登陆1"), QStringLiteral("强制登陆2")};
    const int widths[] = {51, 77, 77};
    auto* modes = new QHBoxLayout(loginMode);
    modes->setContentsMargins(6, 24, 0, 7);
    modes->setSpacing(0);
    // The button at index mode stands for stored LoginMode value mode, so the order here must stay
    // 0, 1, 2; 9 pixels go before the second button and 10 before the third.
    for (int mode = 0; mode < 3; ++mode) {
        loginModes_[mode] = new QRadioButton(texts[mode], loginMode);
        loginModes_[mode]->setObjectName(names[mode]);
        loginModes_[mode]->setFixedSize(widths[mode], 17);
        if (mode > 0)
            modes->addSpacing(mode == 1 ? 9 : 10);
        modes->addWidget(loginModes_[mode]);
    }
    modes->addStretch();
    // Some button is checked before any Show; Show leaves this one checked when the stored mode is
    // outside 0..2.
    loginModes_[0]->setChecked(true);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(resolutionLabel, 0, Qt::AlignVCenter);
    top->addWidget(resolution_);
    top->addSpacing(6);
    top->addWidget(sessionsLabel, 0, Qt::AlignVCenter);
    top->addWidget(sessions_);
    top->addStretch();
    auto* boxes = new QGridLayout;
    boxes->setContentsMargins(2, 0, 0, 0);
    boxes->setHorizontalSpacing(31);
    boxes->setVerticalSpacing(5);
    boxes->addWidget(localDisk_, 0, 0);
    boxes->addWidget(fullScreen_, 0, 1);
    boxes->addWidget(wallpaper_, 1, 0);
    boxes->addWidget(ignoreWarnings_, 1, 1);
    boxes->setColumnStretch(2, 1);
    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(4, 24, 2, 2);
    panel->setSpacing(0);
    panel->addLayout(top);
    panel->addSpacing(15);
    panel->addLayout(boxes);
    panel->addSpacing(9);
    panel->addWidget(loginMode, 0, Qt::AlignLeft);
    panel->addStretch();

    // The Tab chain puts ignoreWarnings_ after the login modes, although the grid shows it beside
    // wallpaper_; Last() returns it to match this chain.
    setTabOrder(resolution_, sessions_);
    setTabOrder(sessions_, localDisk_);
    setTabOrder(localDisk_, fullScreen_);
    setTabOrder(fullScreen_, wallpaper_);
    setTabOrder(wallpaper_, loginModes_[0]);
    setTabOrder(loginModes_[0], loginModes_[1]);
    setTabOrder(loginModes_[1], loginModes_[2]);
    setTabOrder(loginModes_[2], ignoreWarnings_);

    // The handlers also run when the panel itself sets a control; change() makes them do nothing then.
    connect(resolution_, &QComboBox::currentIndexChanged, this, [this] {
        Guarded(
            [&] { change([&] { storeValue(ConnectionSettings::Column::Resolution, resolution_->currentIndex()); }); });
    });
    // Check boxes go through toggled(), which turns over the value in shown_ rather than trusting
    // the box's new state.
    connect(localDisk_, &QCheckBox::toggled, this,
            [this] { Guarded([&] { toggled(localDisk_, ConnectionSettings::Column::LocalDisk); }); });
    connect(wallpaper_, &QCheckBox::toggled, this,
            [this] { Guarded([&] { toggled(wallpaper_, ConnectionSettings::Column::ShowWallpaper); }); });
    connect(fullScreen_, &QCheckBox::toggled, this,
            [this] { Guarded([&] { toggled(fullScreen_, ConnectionSettings::Column::FullScreen); }); });
    connect(ignoreWarnings_, &QCheckBox::toggled, this, [this] {
        Guarded([&] {
            // Stored inverted: checked writes 0 and unchecked writes 2, and Show checks the box
            // only for exactly 0.
            change([&] { storeValue(ConnectionSettings::Column::Warnings, ignoreWarnings_->isChecked() ? 0 : 2); });
        });
    });
    // A click stores the mode even on the button already checked: a stored mode outside 0..2 shows
    // "默认", and choosing "默认" must then store it.
    for (int mode = 0; mode < 3; ++mode) {
        connect(loginModes_[mode], &QRadioButton::clicked, this, [this, mode] {
            Guarded([&] { change([&] { storeValue(ConnectionSettings::Column::LoginMode, mode); }); });
        });
    }
}

int OptionsPanel::SessionCount() const
{
    return sessions_->value();
}

QWidget* OptionsPanel::First() const
{
    return resolution_;
}

QWidget* OptionsPanel::Last() const
{
    return ignoreWarnings_;
}

template <typename Fn>
void OptionsPanel::change(Fn&& work)
{
    // Re-entry from a setter run by Show or by an outer change() ends here, so a programmatic
    // change is never written back.
    if (updating_)
        return;
    updating_ = true;
    // Cleared again also when storing fails, so that the panel keeps working.
    const auto clear = qScopeGuard([this] { updating_ = false; });
    try {
        work();
    } catch (const std::exception& e) {
        // Not stored: the panel shows again what is stored, and the user is told why, once.
        updating_ = false;
        // Since storeValue updates shown_ only after store_ returns, shown_ still holds the last
        // value that was stored, and the controls go back to it.
        Show(shown_);
        ShowError(QStringLiteral("设置没有保存：%1").arg(PlainWords(e)));
    }
}

void OptionsPanel::toggled(QCheckBox* box, ConnectionSettings::Column column)
{
    // A box stands for what is stored: each click turns the stored option over.
    change([&] {
        // The new value is the opposite of the stored one: stored 0 gives on and writes 1, and any
        // other stored value gives off and writes 0. setChecked runs inside change(), so the
        // toggled signal it may fire returns at once.
        const bool on = shown_.Get(column) == 0;
        box->setChecked(on);
        storeValue(column, on ? 1 : 0);
    });
}

void OptionsPanel::storeValue(ConnectionSettings::Column column, int value)
{
    // The store comes first: if it throws, shown_ keeps the old value for change() to show again.
    store_(column, value);
    shown_.Set(column, value);
}

void OptionsPanel::Show(const ConnectionSettings& settings)
{
    // The earlier flag is saved and restored rather than cleared, so a Show called while change()
    // runs does not end that change's protection.
    const bool before = std::exchange(updating_, true);
    const auto restore = qScopeGuard([&] { updating_ = before; });
    shown_ = settings;
    // A stored Resolution of -1 or at least count() shows the default entry. shown_ keeps the
    // stored number, and the signal is ignored, so nothing is written until the user picks an
    // entry.
    const int index = settings.Resolution >= 0 && settings.Resolution < resolution_->count()
                          ? settings.Resolution
                          : RdpFile::DefaultResolution;
    resolution_->setCurrentIndex(index);
    // Any nonzero stored value shows as checked.
    localDisk_->setChecked(settings.LocalDisk);
    wallpaper_->setChecked(settings.ShowWallpaper);
    fullScreen_->setChecked(settings.FullScreen);
    ignoreWarnings_->setChecked(settings.Warnings == 0);
    // A mode outside 0..2 leaves the previously checked button as it was.
    if (settings.LoginMode >= 0 && settings.LoginMode <= 2)
        loginModes_[settings.LoginMode]->setChecked(true);
}

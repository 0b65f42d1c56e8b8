#pragma once
#include "core/data/ClientDataFile.h"

#include "ui/widgets/FrameBox.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

// "远程登录配置": the connection options. Each is stored the moment it changes; when storing fails
// the panel shows again what is stored and the user is told why.
class OptionsPanel final : public FrameBox
{
    Q_OBJECT
public:
    // store writes one option and throws when it cannot.
    using Store = std::function<void(ConnectionSettings::Column column, int value)>;
    OptionsPanel(Store store, QWidget* parent = nullptr);

    // Shows the settings without storing anything back.
    void Show(const ConnectionSettings& settings);
    // How many sessions a connect command opens ("多开界面：").
    int SessionCount() const;
    // The first and the last control in the Tab order.
    QWidget* First() const;
    QWidget* Last() const;

private:
    // Runs the change of one option; the events its own changes fire do nothing meanwhile.
    template <typename Fn>
    void change(Fn&& work);
    void toggled(QCheckBox* box, ConnectionSettings::Column column);
    void storeValue(ConnectionSettings::Column column, int value);

    Store store_;
    ConnectionSettings shown_;
    bool updating_ = false;
    QComboBox* resolution_;
    QSpinBox* sessions_;
    QCheckBox* localDisk_;
    QCheckBox* fullScreen_;
    QCheckBox* wallpaper_;
    QCheckBox* ignoreWarnings_;
    QRadioButton* loginModes_[3];
};

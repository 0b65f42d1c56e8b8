#pragma once
#include <QDialog>

#include <optional>

class PasswordEdit;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// "修改到期时间": one date for every selected server, or a renewal by some months of each server's
// own expiry (from today when it has passed).
class EndDateDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit EndDateDialog(QWidget* parent);

    // Asks for the servers' new expiry; false when cancelled. today is the local date of now.
    bool Ask(int servers, const QDate& today);
    // The months of a renewal; none when one date was chosen.
    std::optional<int> Months() const;
    // The date chosen, at its end (23:59:59 local time), as seconds since 1970 UTC.
    qint64 EndDate() const;

private:
    QLabel* count_;
    QRadioButton* renew_;
    QComboBox* months_;
    QRadioButton* setDate_;
    QDateEdit* date_;
};

// "修改密码": one new password for every selected server, typed twice, shown while "显示" is held.
class PasswordForManyDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit PasswordForManyDialog(QWidget* parent);

    // Asks for the new password; none when cancelled. The fields are empty again afterwards.
    std::optional<QString> Ask(int servers);

private:
    void check();

    QLabel* count_;
    PasswordEdit* password_;
    PasswordEdit* repeated_;
    QPushButton* show_;
};

// "到期提醒天数": how many days ahead "即将到期" looks.
class ExpiryDaysDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MinDays = 1;
    static constexpr int MaxDays = 365;
    explicit ExpiryDaysDialog(QWidget* parent);

    // Asks for the days, starting from `days`; none when cancelled.
    std::optional<int> Ask(int days);

private:
    QSpinBox* days_;
};

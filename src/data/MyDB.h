#pragma once
#include "data/ClientData.h"
#include "data/PasswordCipher.h"

#include <QIcon>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QTimer;
class TForm1;

// The data module: the one database connection, the row pictures and the timers, and the data
// methods that fill the main window from the database.
class TDataModule2 final : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule2(TForm1& form);

    ClientData UniConnection1;
    QList<QIcon> ImageList1;
    QTimer* Timer1;               // the next probe sweep, 3000 ms
    QTimer* ShowTimer1;           // the status-bar clock, 1000 ms
    std::function<qint64()> Now;  // seconds since 1970 UTC; tests set their own

    // Opens the database beside the program (creating it on first use) and loads settings and groups.
    void CreateDB(const QString& AppName);
    void ReadGroup();
    // Fills the server grid with the servers of a group; Mode must be 0. Ends silently on a bad row.
    void GetGroupData(const QString& GroupName, int Mode);
    void WriteGroupA(const QString& FieldName, int Values);
    void ClearData();

    // The stored form of a password and back. Throw when the key setting was refused.
    QString EncryptPWD(const QString& S) const;
    QString DecryptPWD(const QString& S) const;
    // Empty, or why the cipher key setting was refused; the program cannot start then.
    QString CipherKeyError;
    void ShowTimer1Timer();

    static const QString PromotionText;  // status panel 2

private:
    const PasswordCipher& cipher() const;
    void readSettings();
    void readGroups();

    TForm1& form_;
    std::optional<PasswordCipher> kbmMWCipherAES1;
};

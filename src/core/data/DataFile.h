#pragma once
#include "core/cipher/PasswordCipher.h"
#include "core/cipher/PasswordVault.h"
#include "core/data/ClientDataFile.h"
#include "core/data/DataFilePlace.h"
#include "core/data/InstanceLock.h"

#include <QObject>

#include <optional>
#include <stdexcept>

// Another program already runs on the data file; the message says what to do, and is empty when
// that program was asked to come to the front instead.
class AnotherInstanceRunning : public std::runtime_error
{
public:
    explicit AnotherInstanceRunning(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Passwords of an earlier version are too short to tell whether the key at hand is the one they were
// saved under, and the key was not confirmed otherwise (by the earlier startup password): nothing was
// changed. The message says so for the command line, and how to go on; the window asks the Question,
// which lists the servers, and goes on with ConfirmOlderKey.
class OlderKeyUnconfirmed : public DataKeyError
{
public:
    OlderKeyUnconfirmed(const QString& dataPath, const QStringList& servers, bool keySetting);
    QStringList Servers;  // as messages name them
    QString Question;
};

// The data file ClientData.Dat of this user: opened (made on first use) by one program at a time,
// private to the user, with the connection options and the startup password in its settings row,
// and the key that the server passwords are under.
class DataFile final : public QObject
{
    Q_OBJECT
public:
    DataFile();
    ~DataFile() override;

    // Opens the data file for this program (LANZHOU_DATA_DIR, else where the platform keeps it),
    // creating it on first use, and reads the settings and the passwords' key. Throws
    // AnotherInstanceRunning when another program has the file (it is asked to come to the front
    // unless wakeOther is false), DataPlaceRefused when the file's folder or a file beside it is not
    // the user's alone, DataKeyError when this installation's key is not the file's,
    // OlderKeyUnconfirmed when the passwords of an earlier version need the user's word before they
    // are converted (ConfirmOlderKey goes on), and any other failure to open or read the file.
    void Open(const QString& programPath, bool wakeOther = true);
    // Opens the existing data file for reading only, beside a program that has it open: nothing is
    // written (no conversion, no new form of a password, no journal mode), and the instance lock is
    // not taken. Throws as Open does, and DataKeyError for a file of an earlier version that is not
    // converted yet.
    void OpenReadOnly(const QString& programPath);
    bool ReadOnly() const { return readOnly_; }
    // After OlderKeyUnconfirmed: the user confirmed the key at hand; the passwords of the earlier
    // version are converted under it.
    void ConfirmOlderKey();
    bool IsOpen() { return data_.db().isOpen(); }
    QString Path() const { return path_; }
    ClientData& Data() { return data_; }
    // Writes a consistent copy of the data file (SQLite's online backup) to path, readable by its
    // owner only, while the program goes on using the file. Throws WriteTargetRefused for a target
    // that no file written on the user's word may take, and DatabaseError or std::runtime_error when
    // the copy fails (the target stays as it was).
    void BackupToFile(const QString& path);

    // Empty, or why the cipher key setting was refused; the program cannot start then.
    QString CipherKeyError() const { return cipherKeyError_; }

    const ConnectionSettings& Settings() const { return settings_; }
    // Stores one connection option (one of ConnectionSettings' columns) and keeps it in Settings().
    void WriteSetting(ConnectionSettings::Column column, int value);

    // The stored form of a password and back: every reader and writer of a server password in this
    // file goes through these. id is the ID of the server the password belongs to: a value is bound
    // to it. Throw PasswordReadError while the key is not unlocked, and DecryptPassword for a value
    // that was changed, belongs to another server, is under another key, or is of an earlier form
    // that the file no longer holds.
    QString EncryptPassword(const QString& plain, const QString& id) const;
    QString DecryptPassword(const QString& stored, const QString& id) const;

    // The key of the server passwords (DataFileKeys.cpp). After Open: unlocked, or waiting for the
    // startup password.
    bool NeedsStartupPassword() const;
    bool HasStartupPassword() const;
    // True when `entry` is the startup password; the passwords can be read from then on, and values
    // of an earlier version are stored anew under the key of the password.
    bool CheckStartupPassword(const QString& entry);
    // Sets, changes or (with the empty text) removes the startup password, enciphering every server
    // password anew under the new key in one transaction. Refused (DataKeyError) unless the key is
    // unlocked and, when a password is set, it was given in this run.
    void SetStartupPassword(const QString& password);
    // "忘记密码": deletes every server and removes the startup password; the passwords' key becomes
    // this installation's again. One transaction.
    void ForgetStartupPassword();
    // The longest startup password that can be set, and typed in at the prompt.
    static constexpr int StartupPasswordMaxLength = 255;

signals:
    // Another start of the program on the same data file asked this one to come to the front.
    void AnotherStart();

private:
    // The key of this installation: LANZHOU_CIPHER_KEY when set, else the user's key file.
    PasswordCipher::Key installationKey(QString& source) const;
    // Reads the file's key record and unlocks with this installation's key unless a startup password
    // is needed; stores values of an earlier version in the current form.
    void openKeys();
    // The earlier forms of a password that the file may still hold, as its key record says.
    void acceptFormsOfTheFile();
    // Enciphers every server password anew under `key` and records it, with the startup password's
    // verifier, in one transaction; the vault holds `key` afterwards. Values in the oldest form that
    // are too short to judge the key by are converted only when olderKeyConfirmed.
    void rekey(const PasswordCipher::Key& key, const FieldKeyRecord& record, const QString& softPwd,
               bool olderKeyConfirmed);
    void storeOlderValuesAnew();
    void setPasswordKey(const QString& password);
    // The file was found to be this user's and unlocked: it is kept in write-ahead-log mode, and
    // servers that share an identifier get one each.
    void opened();
    void giveTwinsTheirOwnIds();

    QString path_;
    ClientData data_;
    ConnectionSettings settings_;
    InstanceLock instance_;
    PasswordCipher legacyCipher_{PasswordCipher::BuiltInKey()};  // reads values of earlier versions
    std::optional<PasswordCipher::Key> settingKey_;              // LANZHOU_CIPHER_KEY
    QString cipherKeyError_;
    PasswordVault vault_{legacyCipher_};
    std::optional<FieldKeyRecord> fieldKey_;
    bool passwordGiven_ = false;    // the startup password was verified in this run
    bool readOnly_ = false;         // opened by OpenReadOnly: nothing is written
    bool olderKeyPending_ = false;  // OlderKeyUnconfirmed was thrown: ConfirmOlderKey may go on
};

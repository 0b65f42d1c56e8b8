#pragma once
// A database file written before the program starts, the way an earlier run would have left it.
#include "core/cipher/PasswordVault.h"
#include "core/data/ClientDataFile.h"
#include "platform/Platform.h"
#include "support/GcmValues.h"

#include <QString>

using namespace Qt::StringLiterals;

inline constexpr qint64 Now = 1800000000;

// Writes the file before the program starts. A file of this version has its key record and keeps
// its passwords under this installation's key (the test's own configuration folder); a file of an
// earlier version has no key record and keeps them in the older form, under the built-in key or
// LANZHOU_CIPHER_KEY.
class StoredFile
{
public:
    enum Version
    {
        ThisVersion,
        EarlierVersion
    };

    explicit StoredFile(const QString& path, const QString& firstGroupId = u"100"_s, Version version = ThisVersion)
        : version_(version), legacy_(PasswordCipher::FromEnvironment()), vault_(legacy_)
    {
        data.Open(path);
        std::optional<FieldKeyRecord> record;
        if (version == ThisVersion) {
            const PasswordCipher::Key key = currentKey();
            vault_.Unlock(key);
            key_ = key;
            record = FieldKeyRecord{
                QString::fromLatin1(PasswordVault::Scheme), source(), PasswordVault::KeyId(key), QString(), 0, 0};
        }
        data.CreateTables(firstGroupId, record);
    }
    void group(const QString& id, const QString& name)
    {
        data.db().execute(u"INSERT INTO Grouping (ID, GroupName) VALUES (?, ?)"_s, id, name);
    }
    // A server "host<id>" on 127.0.3.<id> with account "user<id>", password "pwd<id>" and remark "remark<id>".
    void server(const QString& id, const QString& group, int sortId, qint64 endDate = Now + 30 * 86400,
                const QString& port = u"3389"_s)
    {
        data.db().execute(
            u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,SortID) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            id, u"host"_s + id, u"127.0.3."_s + id, port, u"user"_s + id, QString::number(endDate), u"remark"_s + id,
            encrypt(u"pwd"_s + id, id), QString(), u"gid"_s, group, sortId);
    }
    // A server password in the file's form, for the server with that ID.
    QString encrypt(const QString& password, const QString& id) const
    {
        return version_ == ThisVersion ? vault_.Encrypt(password, id) : legacy_.Encrypt(password);
    }
    // The same for a file of this version written earlier, without a startup password.
    static QString currentValue(const QString& password, const QString& id)
    {
        const PasswordCipher legacy = PasswordCipher::FromEnvironment();
        PasswordVault vault(legacy);
        vault.Unlock(currentKey());
        return vault.Encrypt(password, id);
    }
    // Sets the startup password as a run of the file's version would have: in this version the
    // passwords go under the password's key (cheap to make, for tests) and only a verifier is kept.
    void startupPassword(const QString& password)
    {
        if (version_ == EarlierVersion) {
            data.WriteSoftPwd(legacy_.Encrypt(password));
            return;
        }
        const PasswordVault::PasswordCost cost{1, 8192};
        const QByteArray salt = PasswordVault::NewSalt();
        const PasswordCipher::Key key = PasswordVault::PasswordKey(password, salt, cost);
        PasswordVault next(legacy_);
        next.Unlock(key);
        QList<StoredPassword> passwords = data.ReadStoredPasswords();
        for (StoredPassword& stored : passwords)
            stored.PWD = next.Encrypt(vault_.Decrypt(stored.PWD, stored.ID), stored.ID);
        data.WriteStoredPasswords(passwords);
        const QString id = PasswordVault::KeyId(key);
        data.WriteFieldKey({QString::fromLatin1(PasswordVault::Scheme), u"password"_s, id,
                            QString::fromLatin1(salt.toHex()), qint64(cost.Ops), qint64(cost.MemBytes)});
        data.WriteSoftPwd(PasswordVault::VerifierMark.toString() + id);
        vault_.Unlock(key);
        key_ = key;
    }
    // Turns a file of this version into one as the version before left it: the same key, but values
    // not bound to their servers (written from their definition, not by the program's code) and a key
    // record that says so.
    void asVersionBefore()
    {
        QList<StoredPassword> passwords = data.ReadStoredPasswords();
        for (StoredPassword& stored : passwords)
            stored.PWD =
                GcmValues::Seal(key_, vault_.Decrypt(stored.PWD, stored.ID), "lanzhou.pwd", PasswordVault::UnboundMark);
        data.WriteStoredPasswords(passwords);
        FieldKeyRecord record = *data.ReadFieldKey();
        record.Scheme = u"aes-256-gcm"_s;
        data.WriteFieldKey(record);
    }
    // Records every later write to Grouping and Global in a table of its own.
    void watchWrites()
    {
        data.db().executeScript(
            u"create table WriteLog(what);"
            "create trigger g_ins after insert on Grouping begin insert into WriteLog values('grouping insert'); end;"
            "create trigger s_upd after update on Global begin insert into WriteLog values('global update'); end;"
            "create trigger s_ins after insert on Global begin insert into WriteLog values('global insert'); end;"_s);
    }

    // The key a run of this version uses: LANZHOU_CIPHER_KEY when set, else the installation's.
    static PasswordCipher::Key currentKey()
    {
        const QByteArray setting = qgetenv(PasswordCipher::KeySetting);
        return setting.isEmpty() ? Platform::InstallationKey() : PasswordCipher::ParseKey(setting);
    }
    static QString source()
    {
        return qEnvironmentVariableIsEmpty(PasswordCipher::KeySetting) ? u"installation"_s : u"setting"_s;
    }

    ClientData data;

private:
    Version version_;
    PasswordCipher legacy_;
    PasswordVault vault_;
    PasswordCipher::Key key_{};
};

#pragma once
#include "core/cipher/PasswordCipher.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// A stored password cannot be read: it was changed, or it was made under another key.
class PasswordReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The passwords of a data file cannot be read with the key at hand, or the key cannot be had; the
// message is for the user. Nothing was changed.
class DataKeyError : public std::runtime_error
{
public:
    explicit DataKeyError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The one place where server passwords are enciphered and read back, and where the key they are
// under is held.
//
// Stored form: "LZ3:" and the Base64 of a fresh 12-byte nonce, the AES-256-GCM cipher text of the
// UTF-16LE bytes (padded with 0x80 and zeros to a multiple of 32 bytes) and the 16-byte tag, with
// "lanzhou.pwd:" and the UTF-8 of the server's ID as authenticated data. Equal passwords look
// different, a changed value is detected, a value moved to another server's row does not read, and
// the length shows only in steps of 16 characters.
//
// Earlier forms are read only while a file still holds them, before it is converted: "LZ2:" (the
// same, with the constant "lanzhou.pwd" as authenticated data, so not bound to a server) and the
// oldest form (AES-256-CFB8 under the built-in key or under LANZHOU_CIPHER_KEY, see PasswordCipher).
//
// The key: the installation's key (a key file of the user, or LANZHOU_CIPHER_KEY), or, while a
// startup password is set, a key derived from that password with Argon2id.
class PasswordVault
{
public:
    using Key = PasswordCipher::Key;

    // The prefix that marks the current stored form.
    static constexpr QStringView Mark = u"LZ3:";
    // The prefix of the earlier form that was not bound to its server.
    static constexpr QStringView UnboundMark = u"LZ2:";
    // What stands in SoftPwd while a startup password is set: this and the key's identifier, a verifier
    // that only tells whether a password is right.
    static constexpr QStringView VerifierMark = u"LZ2:";
    // The key record's name of the current form, and of the earlier unbound one.
    static constexpr const char* Scheme = "aes-256-gcm+id";
    static constexpr const char* UnboundScheme = "aes-256-gcm";

    // The earlier forms that Decrypt still reads: none in a converted file.
    enum EarlierForm
    {
        NoEarlierForm = 0,
        UnboundForm = 1,  // "LZ2:" under the held key
        OldestForm = 2,   // AES-256-CFB8 under the legacy key
    };

    // Argon2id cost of a key derived from the startup password: libsodium's "moderate" level, about
    // half a second on these machines.
    struct PasswordCost
    {
        quint64 Ops = 3;
        quint64 MemBytes = quint64(256) << 20;
    };
    static PasswordCost DefaultPasswordCost();
    // Tests make new password keys cheap with this; the cost is stored with every file.
    static void SetDefaultPasswordCost(const PasswordCost& cost);

    explicit PasswordVault(const PasswordCipher& legacy) : legacy_(legacy) {}
    ~PasswordVault();
    PasswordVault(const PasswordVault&) = delete;
    PasswordVault& operator=(const PasswordVault&) = delete;

    bool Unlocked() const { return key_.has_value(); }
    void Unlock(const Key& key);
    void Lock();

    // Which earlier forms Decrypt reads besides the current one (EarlierForm values or-ed together).
    void AcceptEarlierForms(int forms) { earlier_ = forms; }
    int EarlierFormsAccepted() const { return earlier_; }

    // The empty password is stored as the empty text. id is the ID of the server the value belongs
    // to. Throw PasswordReadError when locked.
    QString Encrypt(const QString& plain, const QString& id) const;
    // The current form for that server under the held key, or an earlier form that is accepted.
    // Throws PasswordReadError for a changed value, one of another server or under another key, and
    // one of an earlier form that is not accepted.
    QString Decrypt(const QString& stored, const QString& id) const;
    // The current form under a key held elsewhere (a team group's key), bound to id as Encrypt binds
    // it: a value copied to another row, or under another key, is refused (PasswordReadError) as a
    // changed one is. Only the current form is read.
    static QString EncryptWith(const Key& key, const QString& plain, const QString& id);
    static QString DecryptWith(const Key& key, const QString& stored, const QString& id);
    // Reads a value of an earlier form for a conversion, whether or not Decrypt would accept it:
    // "LZ2:" under the held key, anything else under the legacy key. Throws like Decrypt.
    QString DecryptEarlier(const QString& stored) const;
    static bool IsCurrentForm(QStringView stored) { return stored.startsWith(Mark); }
    static bool IsUnboundForm(QStringView stored) { return stored.startsWith(UnboundMark); }
    // Neither of the two AES-GCM forms: the oldest one.
    static bool IsOldestForm(QStringView stored)
    {
        return !stored.isEmpty() && !IsCurrentForm(stored) && !IsUnboundForm(stored);
    }
    // Whether a value read in the older form could be a password someone typed. The older form carries
    // no check of its own: under a wrong key it reads as a run of random UTF-16 units, most of them
    // controls, surrogates, private use or scripts nobody types a password in.
    static bool LooksTyped(QStringView plain);
    // The share of all UTF-16 units that LooksTyped takes for typed: a text read under a wrong key
    // looks typed with about this chance per character.
    static double TypedShare();

    // A key identifier that reveals nothing of the key: hex of HMAC-SHA256(key, a fixed text).
    static QString KeyId(const Key& key);
    // The key of a startup password: Argon2id over its UTF-8 bytes with the salt and cost given.
    static Key PasswordKey(const QString& password, const QByteArray& salt, const PasswordCost& cost);
    static QByteArray NewSalt();

private:
    QString open(const QString& stored, QStringView mark, const QByteArray& associated) const;

    const PasswordCipher& legacy_;
    std::optional<Key> key_;
    int earlier_ = NoEarlierForm;
};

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
// Stored form: "LZ2:" and the Base64 of a fresh 12-byte nonce, the AES-256-GCM cipher text of the
// UTF-16LE bytes (padded with 0x80 and zeros to a multiple of 32 bytes) and the 16-byte tag, with
// "lanzhou.pwd" as authenticated data. Equal passwords look different, a changed value is detected,
// and the length shows only in steps of 16 characters. Values in the older form (AES-256-CFB8 under the
// built-in key or under LANZHOU_CIPHER_KEY, see PasswordCipher) are still recognised and read.
//
// The key: the installation's key (a key file of the user, or LANZHOU_CIPHER_KEY), or, while a
// startup password is set, a key derived from that password with Argon2id.
class PasswordVault
{
public:
    using Key = PasswordCipher::Key;

    // The prefix that marks the current stored form.
    static constexpr QStringView Mark = u"LZ2:";
    static constexpr const char* Scheme = "aes-256-gcm";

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

    // The empty password is stored as the empty text. Throw PasswordReadError when locked.
    QString Encrypt(const QString& plain) const;
    // The current form under the held key, or the older form under the legacy key. Throws
    // PasswordReadError for a changed value or one under another key.
    QString Decrypt(const QString& stored) const;
    static bool IsCurrentForm(QStringView stored) { return stored.startsWith(Mark); }

    // The current form under a key held elsewhere (a team group's key), with `bound` (for example the
    // server's identifier) added to the authenticated data: a value copied to another row, or under
    // another key, is refused (PasswordReadError) as a changed one is.
    static QString EncryptBound(const Key& key, const QString& plain, QByteArrayView bound);
    static QString DecryptBound(const Key& key, const QString& stored, QByteArrayView bound);
    // Whether a value read in the older form could be a password someone typed. The older form carries
    // no check of its own: under a wrong key it reads as a run of random UTF-16 units, most of them
    // controls, surrogates, private use or scripts nobody types a password in.
    static bool LooksTyped(QStringView plain);

    // A key identifier that reveals nothing of the key: hex of HMAC-SHA256(key, a fixed text).
    static QString KeyId(const Key& key);
    // The key of a startup password: Argon2id over its UTF-8 bytes with the salt and cost given.
    static Key PasswordKey(const QString& password, const QByteArray& salt, const PasswordCost& cost);
    static QByteArray NewSalt();

private:
    const PasswordCipher& legacy_;
    std::optional<Key> key_;
};

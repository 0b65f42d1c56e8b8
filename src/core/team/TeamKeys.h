#pragma once
#include "core/cipher/PasswordVault.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>

// A key of the team store cannot be made, read or opened; the message is for the user.
class TeamKeyError : public std::runtime_error
{
public:
    explicit TeamKeyError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A member's key pair (libsodium crypto_box, X25519). The secret half lives only in this user's key
// file; the public half is published in the team database, where others seal group keys to it.
class MemberKey
{
public:
    using Secret = std::array<std::uint8_t, 32>;

    // The key pair of the key file at `path`, made on first use (32 random bytes, private to the user,
    // as the installation's key). Throws TeamKeyError when the file cannot be used.
    static MemberKey FromFile(const QString& path);
    explicit MemberKey(const Secret& secret);
    ~MemberKey();
    MemberKey(const MemberKey& other);
    MemberKey& operator=(const MemberKey& other);

    QByteArray PublicKey() const { return public_; }
    // The group key sealed to this member and opened again (crypto_box_seal and its opening).
    QByteArray Open(const QByteArray& sealed) const;

    // How people compare a public key by eye: SHA-256 of it, the first 16 bytes as 8 groups of four
    // hexadecimal digits ("3f2a 91c0 …").
    static QString Fingerprint(const QByteArray& publicKey);
    // Whether a fingerprint typed by someone names this public key (blanks, ':' and letter case aside).
    static bool FingerprintMatches(const QByteArray& publicKey, const QString& typed);

private:
    Secret secret_{};
    QByteArray public_;
};

// The key of one group of the team list: 32 random bytes, replaced when a member leaves. Passwords
// of the group's servers are in the "LZ2:" form under it, each bound to its server's identifier.
class GroupKey
{
public:
    using Key = PasswordVault::Key;

    static GroupKey Random(const QString& groupId, int version);
    GroupKey(const QString& groupId, int version, const Key& key);
    ~GroupKey();
    GroupKey(const GroupKey& other) = default;
    GroupKey& operator=(const GroupKey& other) = default;

    const QString& GroupId() const { return groupId_; }
    int Version() const { return version_; }

    // The key sealed to a member's public key. What is sealed names the group and the key's version
    // too, so a sealed key moved to another group's row is refused when opened.
    QByteArray SealTo(const QByteArray& publicKey) const;
    // Opens a sealed key of this group with the member's key pair. Throws TeamKeyError when it is not
    // for this member, this group or this version.
    static GroupKey Unseal(const MemberKey& member, const QByteArray& sealed, const QString& groupId, int version);

    QString Encrypt(const QString& plain, const QString& serverId) const;
    QString Decrypt(const QString& stored, const QString& serverId) const;

private:
    QString groupId_;
    int version_ = 0;
    Key key_{};
};

/*
 * Makes a member's X25519 key pair from a 32-byte secret, seals a group's key to a member's public
 * key with libsodium sealed boxes, and opens it only when what was sealed names the expected group
 * and key version. SealTo seals a payload made of a fixed mark, the big-endian key version, the
 * length-prefixed UTF-8 group id and the key bytes. Unseal has MemberKey::Open remove the box,
 * then rebuilds that payload and compares the two. Key bytes are wiped with sodium_memzero when an
 * object dies and after each temporary copy.
 */
#include "core/team/TeamKeys.h"

#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <sodium.h>

#include <algorithm>

namespace {

void ready()
{
    // A function-local static, so sodium_init runs only once; if it failed, every later call
    // throws too, because the flag is never retried.
    static const bool initialised = sodium_init() >= 0;
    if (!initialised)
        throw TeamKeyError(QStringLiteral("无法使用 libsodium：它没有初始化成功。"));
}

// What a sealed group key holds: a fixed text, the key's version, the group's identifier and the key.
constexpr QByteArrayView SealedMark = "lanzhou.group-key.v1";

QByteArray sealedPayload(const QString& groupId, int version, const GroupKey::Key& key)
{
    QByteArray payload(SealedMark.data(), SealedMark.size());
    char number[4];
    qToBigEndian(quint32(version), number);
    payload.append(number, 4);
    const QByteArray id = groupId.toUtf8();
    // The length prefix fixes where the id ends. Group "12" at version 3 gives the mark, 00 00 00
    // 03, 00 00 00 02, '1' '2', then the key.
    qToBigEndian(quint32(id.size()), number);
    payload.append(number, 4);
    payload.append(id);
    payload.append(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
    return payload;
}

QByteArray fingerprintHex(const QByteArray& publicKey)
{
    return QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).left(16).toHex();
}

}  // namespace

MemberKey MemberKey::FromFile(const QString& path)
{
    try {
        MemberKey key(Platform::PrivateKeyFile(path));
        return key;
    } catch (const Platform::KeyFileError& e) {
        throw TeamKeyError(e.message());
    }
}

MemberKey::MemberKey(const Secret& secret) : secret_(secret)
{
    ready();
    public_.resize(crypto_box_PUBLICKEYBYTES);
    // The public half is derived from the secret by base-point multiplication, so the same key
    // file always gives the same public key.
    crypto_scalarmult_base(reinterpret_cast<unsigned char*>(public_.data()), secret_.data());
}

MemberKey::~MemberKey()
{
    sodium_memzero(secret_.data(), secret_.size());
}

MemberKey::MemberKey(const MemberKey& other) = default;
MemberKey& MemberKey::operator=(const MemberKey& other) = default;

QByteArray MemberKey::Open(const QByteArray& sealed) const
{
    // Anything shorter than the box overhead cannot be a sealed box, and this check keeps the size
    // of plain from going negative.
    if (sealed.size() < qsizetype(crypto_box_SEALBYTES))
        throw TeamKeyError(QStringLiteral("团队数据库中的分组密钥已损坏。"));
    QByteArray plain(sealed.size() - qsizetype(crypto_box_SEALBYTES), Qt::Uninitialized);
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.data()),
                             reinterpret_cast<const unsigned char*>(sealed.constData()), quint64(sealed.size()),
                             reinterpret_cast<const unsigned char*>(public_.constData()), secret_.data()) != 0)
        throw TeamKeyError(QStringLiteral("分组密钥不是为本机的成员密钥加密的：请让管理员重新授权这个分组。"));
    return plain;
}

QString MemberKey::Fingerprint(const QByteArray& publicKey)
{
    const QByteArray hex = fingerprintHex(publicKey);
    QString text;
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        if (!text.isEmpty())
            text += u' ';
        text += QString::fromLatin1(hex.mid(i, 4));
    }
    return text;
}

bool MemberKey::FingerprintMatches(const QByteArray& publicKey, const QString& typed)
{
    QString compact;
    // Drops spaces, colons and dashes and lowers letters, so "3F2A:91C0-…" matches "3f2a 91c0 …";
    // if nothing is left, it never matches.
    for (const QChar c : typed) {
        if (c != u' ' && c != u':' && c != u'-')
            compact += c.toLower();
    }
    return !compact.isEmpty() && compact == QString::fromLatin1(fingerprintHex(publicKey));
}

GroupKey GroupKey::Random(const QString& groupId, int version)
{
    ready();
    Key key{};
    randombytes_buf(key.data(), key.size());
    GroupKey made(groupId, version, key);
    // made holds its own copy of the key, so the local array is wiped.
    sodium_memzero(key.data(), key.size());
    return made;
}

GroupKey::GroupKey(const QString& groupId, int version, const Key& key)
    : groupId_(groupId), version_(version), key_(key)
{}

GroupKey::~GroupKey()
{
    sodium_memzero(key_.data(), key_.size());
}

QByteArray GroupKey::SealTo(const QByteArray& publicKey) const
{
    ready();
    if (publicKey.size() != qsizetype(crypto_box_PUBLICKEYBYTES))
        throw TeamKeyError(QStringLiteral("成员的公钥长度不对，无法授权。"));
    QByteArray payload = sealedPayload(groupId_, version_, key_);
    QByteArray sealed(payload.size() + qsizetype(crypto_box_SEALBYTES), Qt::Uninitialized);
    const int result = crypto_box_seal(
        reinterpret_cast<unsigned char*>(sealed.data()), reinterpret_cast<const unsigned char*>(payload.constData()),
        quint64(payload.size()), reinterpret_cast<const unsigned char*>(publicKey.constData()));
    // The payload holds the key in clear. It is wiped before the result is checked, so it is wiped
    // when sealing failed too.
    sodium_memzero(payload.data(), size_t(payload.size()));
    if (result != 0)
        throw TeamKeyError(QStringLiteral("无法加密分组密钥。"));
    return sealed;
}

GroupKey GroupKey::Unseal(const MemberKey& member, const QByteArray& sealed, const QString& groupId, int version)
{
    QByteArray payload = member.Open(sealed);
    Key key{};
    // The payload's length depends only on the mark, the group id and the key size, never on the
    // key bytes, so a group id of another length fails here.
    const bool fits = payload.size() == sealedPayload(groupId, version, key).size();
    bool right = false;
    if (fits) {
        // The key is the payload's tail. The whole expected payload is rebuilt with it and
        // compared in constant time, so a key sealed for another group or version fails.
        std::copy_n(payload.constData() + payload.size() - qsizetype(key.size()), key.size(), key.begin());
        const QByteArray expected = sealedPayload(groupId, version, key);
        right = sodium_memcmp(expected.constData(), payload.constData(), size_t(payload.size())) == 0;
    }
    sodium_memzero(payload.data(), size_t(payload.size()));
    if (!right) {
        sodium_memzero(key.data(), key.size());
        throw TeamKeyError(QStringLiteral("团队数据库中的分组密钥不属于这个分组：它被改动过，请联系管理员。"));
    }
    GroupKey opened(groupId, version, key);
    sodium_memzero(key.data(), key.size());
    return opened;
}

QString GroupKey::Encrypt(const QString& plain, const QString& serverId) const
{
    return PasswordVault::EncryptWith(key_, plain, serverId);
}

QString GroupKey::Decrypt(const QString& stored, const QString& serverId) const
{
    return PasswordVault::DecryptWith(key_, stored, serverId);
}

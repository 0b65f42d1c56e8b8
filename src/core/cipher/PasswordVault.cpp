/*
 * Enciphers and reads back server passwords with AES-256-GCM through OpenSSL, and derives
 * startup-password keys with libsodium's Argon2id. seal and openSealed do the cipher work on a key
 * passed in. The member functions add the checks for the held key, for empty values and for which
 * stored form a value is in, then route the value to openSealed with the matching prefix and
 * authenticated data, or to the legacy cipher. The held key lives in key_ from Unlock until Lock
 * or destruction, which both overwrite it. The default Argon2id cost is process-wide and guarded
 * by costMutex.
 */
#include "core/cipher/PasswordVault.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {
// Each seal draws a fresh nonce and stores it in front of the cipher text, with the tag after it,
// so a sealed value is NonceSize + padded body + TagSize bytes.
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
constexpr char UnboundAssociated[] = "lanzhou.pwd";  // the earlier form: the same for every server
constexpr char BoundAssociated[] = "lanzhou.pwd:";   // followed by the UTF-8 of the server's ID
constexpr char KeyIdText[] = "lanzhou field key id v1";
// With the 0x80 marker a body is never empty: 0 to 15 characters give 32 bytes, and 16 to 31 give
// 64.
constexpr qsizetype PadTo = 32;  // the stored length tells the password's length only in steps of 16 characters

// Guards defaultCost, which any thread may read or set through the two static accessors.
std::mutex costMutex;
PasswordVault::PasswordCost defaultCost;

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// Overwrites a buffer that held plain text before it is released.
struct Wiped
{
    QByteArray& bytes;
    // The wipe runs on every exit from the enclosing function, the throws included, because it is
    // a local's destructor. It holds a reference, so it must be declared after the buffer it
    // clears.
    ~Wiped() { OPENSSL_cleanse(bytes.data(), size_t(bytes.size())); }
};

// Produces little-endian UTF-16 whatever the host order: QString holds native-order units, so only
// a big-endian host swaps each byte pair. Two bytes per unit, surrogate pairs included.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    return bytes;
}

// Inverse of utf16le: each unit is built from a low and a high byte. Because the size is halved,
// an odd trailing byte is dropped.
QString fromUtf16le(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(quint8(bytes[2 * i + 1]) << 8 | quint8(bytes[2 * i])));
    return text;
}
// Authenticated data of the current form. A value sealed for one ID fails the tag check when it is
// opened with another ID.
QByteArray boundTo(const QString& id)
{
    return QByteArray(BoundAssociated) + id.toUtf8();
}

// The current form of a password under key, bound to the server's ID.
QString seal(const PasswordVault::Key& key, const QString& plain, const QString& id)
{
    QByteArray bytes = utf16le(plain);
    const Wiped wipe{bytes};
    // One 0x80 byte, then zeros up to the next multiple of PadTo.
    bytes.append(char(0x80));
    // Example: "abc" is 6 bytes, or 7 with the marker, so 25 zeros bring it to 32. A 16-character
    // password is 33 bytes and pads to 64. The outer % PadTo gives zero padding when the length is
    // already a multiple.
    bytes.append(QByteArray((PadTo - bytes.size() % PadTo) % PadTo, '\0'));
    // Nonce, body and tag share one buffer. GCM cipher text is as long as its input, so the padded
    // length is reserved for the body.
    QByteArray sealed(NonceSize + bytes.size() + TagSize, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    auto* body = nonce + NonceSize;
    const QByteArray associated = boundTo(id);
    Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    // Each step runs only if the one before it returned 1. The authenticated data goes in first,
    // through an update with no output buffer. For GCM the final call adds no bytes, and the tag
    // is fetched after it into the bytes right after the body.
    const bool done =
        context && RAND_bytes(nonce, NonceSize) == 1 &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(associated.constData()),
                          int(associated.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), body, &length, reinterpret_cast<const unsigned char*>(bytes.constData()),
                          int(bytes.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), body + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, body + bytes.size()) == 1;
    if (!done)
        throw PasswordReadError("the password cipher failed");
    // Example: a 3-character password seals to 12 + 32 + 16 = 60 bytes, which is 80 Base64
    // characters after the prefix.
    return PasswordVault::Mark.toString() + QLatin1StringView(sealed.toBase64());
}

// Reads a value made by seal or by the earlier GCM form. The caller passes the prefix to skip and
// the authenticated data the value must have been sealed with.
QString openSealed(const PasswordVault::Key& key, const QString& stored, QStringView mark, const QByteArray& associated)
{
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(mark.size()).toLatin1());
    // Anything shorter than nonce plus tag cannot hold even an empty body. What the Base64 step
    // produced is judged only here and by the tag.
    if (sealed.size() < NonceSize + TagSize)
        throw PasswordReadError("a stored password is damaged");
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* body = nonce + NonceSize;
    const int bodySize = int(sealed.size()) - NonceSize - TagSize;
    QByteArray plain(bodySize, Qt::Uninitialized);
    const Wiped wipe{plain};
    Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The expected tag must be set before EVP_DecryptFinal_ex, because that is where GCM verifies
    // it. Until then plain holds unverified bytes, and the Wiped guard clears them on the throw as
    // well.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(associated.constData()),
                          int(associated.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, body, bodySize) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize,
                            const_cast<unsigned char*>(body + bodySize)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) == 1;
    // A wrong key, a wrong ID and altered bytes all fail the same tag check, so the message cannot
    // tell them apart.
    if (!opened)
        throw PasswordReadError("a stored password was changed, belongs to another server or is under another key");
    // Undoes the padding: strip the trailing zeros, then require the 0x80 marker with an even byte
    // count before it. The marker is needed because a password's own last byte is often zero, the
    // high byte of an ASCII unit. For example, "a" is 61 00 and is padded to 61 00 80 00 …, so
    // stripping stops at 80.
    qsizetype end = plain.size();
    while (end > 0 && plain[end - 1] == '\0')
        --end;
    if (end == 0 || quint8(plain[end - 1]) != 0x80 || (end - 1) % 2 != 0)
        throw PasswordReadError("a stored password is damaged");
    plain.truncate(end - 1);
    return fromUtf16le(plain);
}
}  // namespace

// Returns a copy taken under the lock, so a concurrent SetDefaultPasswordCost can never yield a
// half-written pair.
PasswordVault::PasswordCost PasswordVault::DefaultPasswordCost()
{
    std::lock_guard lock(costMutex);
    return defaultCost;
}

void PasswordVault::SetDefaultPasswordCost(const PasswordCost& cost)
{
    std::lock_guard lock(costMutex);
    defaultCost = cost;
}

// Wipes the held key before the optional's storage is released.
PasswordVault::~PasswordVault()
{
    Lock();
}

// Locks first so that any key already held is overwritten before the new one replaces it.
void PasswordVault::Unlock(const Key& key)
{
    Lock();
    key_ = key;
}

// OPENSSL_cleanse is used rather than plain zeroing so the store is not dropped as a dead write.
// The reset then marks the vault as locked.
void PasswordVault::Lock()
{
    if (key_)
        OPENSSL_cleanse(key_->data(), key_->size());
    key_.reset();
}

// The empty check comes before the key check, so an empty password is stored as empty text even
// while the vault is locked.
QString PasswordVault::Encrypt(const QString& plain, const QString& id) const
{
    if (plain.isEmpty())
        return {};
    if (!key_)
        throw PasswordReadError("the password key is not unlocked");
    return seal(*key_, plain, id);
}

QString PasswordVault::EncryptWith(const Key& key, const QString& plain, const QString& id)
{
    if (plain.isEmpty())
        return {};
    return seal(key, plain, id);
}

// There is no earlier form or legacy cipher for an outside key, so a value without the current
// prefix is refused.
QString PasswordVault::DecryptWith(const Key& key, const QString& stored, const QString& id)
{
    if (stored.isEmpty())
        return {};
    if (!IsCurrentForm(stored))
        throw PasswordReadError("a stored password is not of the current form");
    return openSealed(key, stored, Mark, boundTo(id));
}

// Each UTF-16 unit is judged alone. Surrogates fall outside every range, so any character beyond
// the Basic Multilingual Plane counts as untyped. The empty text counts as typed, because all_of
// holds on an empty range.
bool PasswordVault::LooksTyped(QStringView plain)
{
    const auto typed = [](char16_t c) {
        return (c >= 0x20 && c <= 0x7e) ||      // ASCII
               (c >= 0xa0 && c <= 0x24f) ||     // Latin letters
               (c >= 0x370 && c <= 0x4ff) ||    // Greek and Cyrillic
               (c >= 0x2000 && c <= 0x206f) ||  // general punctuation
               (c >= 0x3000 && c <= 0x303f) ||  // CJK punctuation
               (c >= 0x4e00 && c <= 0x9fff) ||  // CJK ideographs
               (c >= 0xff00 && c <= 0xffef);    // full-width forms
    };
    return std::all_of(plain.begin(), plain.end(), [&](QChar c) { return typed(c.unicode()); });
}

double PasswordVault::TypedShare()
{
    // Computed once, on the first call; initialising a local static is thread-safe. The counter is
    // char32_t so the loop can reach 0xffff and stop, where a char16_t would wrap to 0 and never
    // end. The ranges cover 22335 units, a share of about 0.341. An 8-character text read under a
    // wrong key therefore looks typed with a chance near 0.341^8, about 0.0002.
    static const double share = [] {
        int typed = 0;
        for (char32_t c = 0; c <= 0xffff; ++c) {
            const char16_t unit = char16_t(c);
            typed += LooksTyped(QStringView(&unit, 1)) ? 1 : 0;
        }
        return double(typed) / 65536.0;
    }();
    return share;
}

// The current form needs no permission, while an earlier form is read only if its EarlierForm bit
// is set. A non-empty value without either GCM prefix is taken for the oldest form.
QString PasswordVault::Decrypt(const QString& stored, const QString& id) const
{
    if (stored.isEmpty())
        return {};
    if (IsCurrentForm(stored))
        return open(stored, Mark, boundTo(id));
    if (IsUnboundForm(stored) ? (earlier_ & UnboundForm) == 0 : (earlier_ & OldestForm) == 0)
        throw PasswordReadError("a stored password is of an earlier form that this file no longer holds");
    return DecryptEarlier(stored);
}

// Ignores earlier_, so a conversion can read values that Decrypt would refuse. The current form is
// refused here, so such a value never reaches the legacy cipher.
QString PasswordVault::DecryptEarlier(const QString& stored) const
{
    if (stored.isEmpty())
        return {};
    if (IsCurrentForm(stored))
        throw PasswordReadError("a stored password is not of an earlier form");
    if (IsUnboundForm(stored))
        return open(stored, UnboundMark, QByteArray(UnboundAssociated));
    return legacy_.Decrypt(stored);
}

// Shared by Decrypt and DecryptEarlier; it is the only path that reads with the held key.
QString PasswordVault::open(const QString& stored, QStringView mark, const QByteArray& associated) const
{
    if (!key_)
        throw PasswordReadError("the password key is not unlocked");
    return openSealed(*key_, stored, mark, associated);
}

// sizeof KeyIdText - 1 leaves out the terminating NUL. SHA-256 gives 32 bytes, so the identifier
// is 64 hex digits, and equal keys always give equal identifiers.
QString PasswordVault::KeyId(const Key& key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(KeyIdText),
         sizeof KeyIdText - 1, digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// sodium_init runs once per process through the local static; if it fails, the failure is
// remembered and every later call throws. The salt must be exactly crypto_pwhash_SALTBYTES long,
// as NewSalt makes it. The same password, salt and cost always give the same key, and a different
// cost gives a different key, so the cost has to be kept alongside the salt.
PasswordVault::Key PasswordVault::PasswordKey(const QString& password, const QByteArray& salt, const PasswordCost& cost)
{
    static const bool ready = sodium_init() >= 0;
    if (!ready || salt.size() != crypto_pwhash_SALTBYTES)
        throw PasswordReadError("the startup password's key cannot be made");
    QByteArray utf8 = password.toUtf8();
    const Wiped wipe{utf8};
    Key key{};
    // A non-zero return also covers a cost outside libsodium's limits, not only a failed
    // allocation.
    if (crypto_pwhash(key.data(), key.size(), utf8.constData(), quint64(utf8.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), cost.Ops, size_t(cost.MemBytes),
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw PasswordReadError("the startup password's key cannot be made (out of memory?)");
    return key;
}

// Fresh random bytes from OpenSSL, of the exact length PasswordKey checks for.
QByteArray PasswordVault::NewSalt()
{
    QByteArray salt(crypto_pwhash_SALTBYTES, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        throw PasswordReadError("no random salt");
    return salt;
}

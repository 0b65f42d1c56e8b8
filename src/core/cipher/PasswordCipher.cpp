/*
 * Enciphers passwords with AES-256 through OpenSSL's EVP interface and converts them to and from
 * line-broken Base64 text. The key comes from a 64-digit hexadecimal environment setting or from
 * the built-in array. run does the cipher work in both directions: it first derives the initial
 * vector by enciphering a zero block in ECB mode, then runs CFB-8 over the whole input in one
 * update. Encrypt and Decrypt convert between QString and little-endian UTF-16 bytes around it,
 * and overwrite plain-text buffers with OPENSSL_cleanse before they are released.
 */
#include "core/cipher/PasswordCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace {
// Chosen once for this program and never changed: every stored password depends on it.
constexpr PasswordCipher::Key builtInKey = {
    0xbc, 0xda, 0xc7, 0x08, 0xec, 0xcc, 0xdc, 0x42, 0xc6, 0x09, 0x41, 0xe8, 0x4d, 0x1b, 0x04, 0x26,
    0xba, 0x3e, 0xb7, 0x6e, 0x53, 0x5f, 0xf1, 0xd0, 0x30, 0x07, 0xed, 0x1d, 0xf9, 0x7b, 0xca, 0x1c,
};

// Base64 characters per line; lines are joined by CRLF.
constexpr int lineLength = 76;

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// Overwrites a buffer that held plain text before it is released.
struct Wiped
{
    // A reference only, so each Wiped is declared after its buffer and is destroyed first, while
    // the buffer still exists.
    QByteArray& bytes;
    ~Wiped() { OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size())); }
};

[[noreturn]] void failed(const char* step)
{
    throw std::runtime_error(std::string("password cipher: ") + step);
}

// Returns -1 for any character that is not a hexadecimal digit.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBase64Character(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}
}  // namespace

PasswordCipher PasswordCipher::FromEnvironment()
{
    const QByteArray setting = qgetenv(KeySetting);
    return PasswordCipher(setting.isEmpty() ? BuiltInKey() : ParseKey(setting));
}

PasswordCipher::Key PasswordCipher::BuiltInKey()
{
    return builtInKey;
}

PasswordCipher::Key PasswordCipher::ParseKey(QByteArrayView hex)
{
    Key key{};
    // 64 characters make 32 bytes. Each pair is read as high then low nibble; for example "1f"
    // gives 1*16+15 = 31.
    bool valid = hex.size() == 2 * static_cast<qsizetype>(key.size());
    for (size_t i = 0; valid && i < key.size(); ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (!valid)
        throw KeySettingError("LANZHOU_CIPHER_KEY must be 64 hexadecimal digits (a 256-bit key)");
    return key;
}

QByteArray PasswordCipher::run(const QByteArray& input, bool encrypt) const
{
    // The initial vector is the key's encryption of one zero block; CFB-8 then starts from it anew
    // on every call, so no state carries from one call to the next.
    unsigned char iv[16] = {};
    int ivLength = 0;
    Context ecb(EVP_CIPHER_CTX_new());
    if (!ecb || EVP_EncryptInit_ex(ecb.get(), EVP_aes_256_ecb(), nullptr, key_.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ecb.get(), 0) != 1 || EVP_EncryptUpdate(ecb.get(), iv, &ivLength, iv, 16) != 1 ||
        ivLength != 16)
        failed("initial vector");

    // CFB-8 produces exactly one output byte per input byte, which the length check below relies
    // on.
    QByteArray output(input.size(), Qt::Uninitialized);
    int length = 0;
    Context cfb(EVP_CIPHER_CTX_new());
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    // The same routine serves both directions. Decryption reproduces the encryption only because
    // the initial vector is derived the same way from the same key.
    if (!cfb || EVP_CipherInit_ex(cfb.get(), EVP_aes_256_cfb8(), nullptr, key_.data(), iv, encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(cfb.get(), out, &length, in, static_cast<int>(input.size())) != 1 || length != input.size())
        failed("cipher feedback");
    OPENSSL_cleanse(iv, sizeof iv);
    return output;
}

// The UTF-16 code units are copied as bytes, and on big-endian hosts each pair is swapped, so the
// bytes are always little-endian. Lines are split every 76 characters, with CRLF between lines and
// none after the last. For example, a 40-character password gives 80 bytes and 108 Base64
// characters, written as 76, CRLF, then 32.
QString PasswordCipher::Encrypt(const QString& plain) const
{
    if (plain.isEmpty())
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(plain.utf16()), plain.size() * 2);
    const Wiped wipe{bytes};
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    const QByteArray base64 = run(bytes, true).toBase64();
    QString text;
    // Exact size: 108 characters plus 108/76*2 = 2 for one CRLF gives 110.
    text.reserve(base64.size() + base64.size() / lineLength * 2);
    for (qsizetype at = 0; at < base64.size(); at += lineLength) {
        if (at > 0)
            text += QStringLiteral("\r\n");
        text += QLatin1StringView(base64.mid(at, lineLength));
    }
    return text;
}

// Keeps only Base64 alphabet characters, so line breaks and '=' padding are dropped before
// decoding.
QString PasswordCipher::Decrypt(const QString& cipherText) const
{
    if (cipherText.isEmpty())
        return {};
    QByteArray alphabet;
    alphabet.reserve(cipherText.size());
    for (const QChar c : cipherText) {
        if (isBase64Character(c.unicode()))
            alphabet += static_cast<char>(c.unicode());
    }
    // Without its padding, a final group of two or three characters gives one or two bytes.
    QByteArray plain = run(QByteArray::fromBase64(alphabet), false);
    const Wiped wipe{plain};
    // (n+1)/2 code units. For example, 5 bytes give 3 characters, the last taking byte 4 as its
    // low byte and 0 as its high byte.
    QString text((plain.size() + 1) / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto low = static_cast<unsigned char>(plain[2 * i]);
        const auto high = 2 * i + 1 < plain.size() ? static_cast<unsigned char>(plain[2 * i + 1]) : 0u;
        text[i] = QChar(static_cast<char16_t>(high << 8 | low));
    }
    return text;
}

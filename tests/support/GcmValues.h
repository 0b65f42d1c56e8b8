#pragma once
// Stored passwords of the AES-GCM forms made and read from their definition, without the program's
// own cipher code: the mark, then the Base64 of a 12-byte nonce, the AES-256-GCM cipher text of the
// UTF-16LE bytes padded with one 0x80 byte and zeros to a multiple of 32 bytes, and the 16-byte tag,
// under the authenticated data given ("lanzhou.pwd" for the earlier unbound form, "lanzhou.pwd:" and
// the server's ID for the current one).
#include "core/cipher/PasswordCipher.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <optional>

namespace GcmValues {

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

inline QString Seal(const PasswordCipher::Key& key, const QString& plain, const QByteArray& associated,
                    QStringView mark)
{
    QByteArray bytes;
    for (const QChar c : plain) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append(char(0x80));
    while (bytes.size() % 32 != 0)
        bytes.append('\0');
    unsigned char nonce[12];
    RAND_bytes(nonce, sizeof nonce);
    QByteArray body(bytes.size(), '\0');
    unsigned char tag[16];
    Context context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce);
    EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(associated.constData()),
                      int(associated.size()));
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(body.data()), &length,
                      reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
    EVP_EncryptFinal_ex(context.get(), nullptr, &length);
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag);
    const QByteArray sealed = QByteArray(reinterpret_cast<const char*>(nonce), 12) + body +
                              QByteArray(reinterpret_cast<const char*>(tag), 16);
    return mark.toString() + QString::fromLatin1(sealed.toBase64());
}

// The text, or none when the value does not open under this key and authenticated data.
inline std::optional<QString> Open(const PasswordCipher::Key& key, const QString& stored, const QByteArray& associated)
{
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(4).toLatin1());
    if (sealed.size() < 12 + 16)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int bodySize = int(sealed.size()) - 28;
    QByteArray plain(bodySize, '\0');
    QByteArray tag = sealed.right(16);
    Context context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    const bool opened = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                        EVP_DecryptUpdate(context.get(), nullptr, &length,
                                          reinterpret_cast<const unsigned char*>(associated.constData()),
                                          int(associated.size())) == 1 &&
                        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                                          nonce + 12, bodySize) == 1 &&
                        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
                        EVP_DecryptFinal_ex(context.get(), nullptr, &length) == 1;
    if (!opened)
        return std::nullopt;
    const qsizetype end = plain.lastIndexOf(char(0x80));
    QString text;
    for (qsizetype i = 0; i + 1 < end; i += 2)
        text.append(QChar(char16_t(quint8(plain[i + 1]) << 8 | quint8(plain[i]))));
    return text;
}

}  // namespace GcmValues

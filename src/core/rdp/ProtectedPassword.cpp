/*
 * Turns a password into the hexadecimal text of a blob that the platform protects for the current
 * user. The password's little-endian UTF-16 bytes go to Platform::ProtectForUser, the plain copy
 * is wiped whether or not that works, and BytesToHex spells out the result.
 */
#include "core/rdp/ProtectedPassword.h"

#include "platform/Platform.h"

#include <openssl/crypto.h>

QString ProtectPassword(const QString& password)
{
    QByteArray plain(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    // utf16() is in host order, so on big-endian hosts each byte pair is swapped to give UTF-16LE.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qsizetype i = 0; i + 1 < plain.size(); i += 2)
            std::swap(plain[i], plain[i + 1]);
    }
    const std::optional<QByteArray> blob = Platform::ProtectForUser(plain);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    if (!blob)
        return {};
    return BytesToHex(blob->constData(), blob->size());
}

QString BytesToHex(const void* bytes, qsizetype count)
{
    if (count <= 0)
        return {};
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    const auto* data = static_cast<const unsigned char*>(bytes);
    QString result(count * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        // Example: byte 0x3C gives Digits[3] then Digits[12], the text "3C".
        result[2 * i] = QChar(Digits[data[i] >> 4]);
        result[2 * i + 1] = QChar(Digits[data[i] & 0x0F]);
    }
    return result;
}

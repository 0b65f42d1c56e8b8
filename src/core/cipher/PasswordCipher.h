#pragma once
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>

// The stored form of every password: the UTF-16LE bytes of the text enciphered with AES-256 in
// 8-bit cipher feedback mode, starting each time from the encryption of a zero block, written as
// Base64 in lines of 76 characters. The same text and key always give the same cipher text, so
// stored passwords can be compared and read by every copy of the program that shares the key.
class PasswordCipher
{
public:
    using Key = std::array<std::uint8_t, 32>;

    // The setting that replaces the built-in key: 64 hexadecimal digits.
    static constexpr const char* KeySetting = "LANZHOU_CIPHER_KEY";

    explicit PasswordCipher(const Key& key) : key_(key) {}

    // The key named by LANZHOU_CIPHER_KEY, or the built-in one when the setting is absent or empty.
    // Throws KeySettingError when the setting is not 64 hexadecimal digits.
    static PasswordCipher FromEnvironment();
    static Key BuiltInKey();
    // Parses 64 hexadecimal digits; throws KeySettingError otherwise.
    static Key ParseKey(QByteArrayView hex);

    // The empty text is its own cipher text both ways.
    QString Encrypt(const QString& plain) const;
    // Never fails: characters outside the Base64 alphabet are skipped, a foreign key gives a
    // wrong text, and an odd byte count leaves the last unit's high byte zero.
    QString Decrypt(const QString& cipherText) const;

private:
    QByteArray run(const QByteArray& input, bool encrypt) const;

    Key key_;
};

class KeySettingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

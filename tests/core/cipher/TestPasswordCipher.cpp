// The stored password forms: the older one checked against OpenSSL's command line as an independent
// computation, the current one (authenticated, a fresh nonce each time), the key of a startup password
// checked against the argon2 tool, and the key setting and its removal from the environment block.
#include "core/cipher/PasswordCipher.h"
#include "core/cipher/PasswordVault.h"
#include "platform/Platform.h"
#include "support/GcmValues.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
// The key most rows use, written as the 64 hex digits that ParseKey takes; the keySetting rows
// build their 63- and 65-digit and damaged variants from it.
const QByteArray testKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"_ba;

// Gives the built-in key as lower-case hex, the same form as testKeyHex, so data rows can carry
// either key and pass it back through ParseKey.
QByteArray hexOf(const PasswordCipher::Key& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size())).toHex();
}

// Feeds the input on standard input and closes the write channel so openssl sees the end of it. A
// failure to start, a non-zero exit or the 10 s limit ends the whole run, because without
// reference bytes no row could be checked.
QByteArray openssl(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(u"openssl"_s, arguments);
    if (!process.waitForStarted(10000))
        qFatal("openssl could not be started: %s", qPrintable(process.errorString()));
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        qFatal("openssl failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// The cipher bytes of a text as the openssl tool computes them: IV = AES-256-ECB of a zero block,
// then AES-256-CFB8 over the UTF-16LE bytes.
QByteArray referenceBytes(const QByteArray& keyHex, const QString& plain)
{
    // One zero block through ECB with -nopad gives exactly 16 bytes, the IV for the CFB8 step.
    // Without -nopad, openssl would append a padding block.
    const QByteArray iv =
        openssl({u"enc"_s, u"-aes-256-ecb"_s, u"-nopad"_s, u"-nosalt"_s, u"-K"_s, QString::fromLatin1(keyHex)},
                QByteArray(16, '\0'));
    // UTF-16LE built by hand: the low byte, then the high byte of each QChar. A character outside
    // the BMP is two QChars, so it gives two code units, as in the "surrogate pair" row.
    QByteArray utf16le;
    for (const QChar c : plain) {
        utf16le.append(static_cast<char>(c.unicode() & 0xFF));
        utf16le.append(static_cast<char>(c.unicode() >> 8));
    }
    // CFB8 has no padding, so the output is as long as the input. For example, "abc" is 6 bytes in
    // and 6 bytes out.
    return openssl({u"enc"_s, u"-aes-256-cfb8"_s, u"-nosalt"_s, u"-K"_s, QString::fromLatin1(keyHex), u"-iv"_s,
                    QString::fromLatin1(iv.toHex())},
                   utf16le);
}

// Length of each CRLF-separated line of the Base64 text; a text without CRLF gives one entry, its
// whole length.
QList<int> lineLengths(const QString& cipherText)
{
    QList<int> lengths;
    for (const QString& line : cipherText.split(u"\r\n"_s))
        lengths << static_cast<int>(line.size());
    return lengths;
}
}  // namespace

class TestPasswordCipher : public QObject
{
    Q_OBJECT
private slots:
    void matchesOpenSsl_data();
    void matchesOpenSsl();
    void emptyIsItsOwnCipherText();
    void lenientDecoding_data();
    void lenientDecoding();
    void oddByteCountKeepsTheLastLowByte();
    void foreignKeyGivesAnotherTextWithoutError();
    void keySetting_data();
    void keySetting();

    void currentForm_data();
    void currentForm();
    void currentFormIsFreshEachTime();
    void changedValuesAreRefused_data();
    void changedValuesAreRefused();
    void lockedVault();
    void boundToItsServer_data();
    void boundToItsServer();
    void earlierFormsOnlyWhileTheFileHoldsThem_data();
    void earlierFormsOnlyWhileTheFileHoldsThem();
    void passwordKeyMatchesTheArgon2Tool();
    void keySettingIsWipedFromTheEnvironmentBlock();
};

void TestPasswordCipher::matchesOpenSsl_data()
{
    QTest::addColumn<QByteArray>("keyHex");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QList<int>>("lines");

    const QByteArray builtIn = hexOf(PasswordCipher::BuiltInKey());
    // The lines column is the Base64 of two bytes per unit. "x" is 2 bytes and 4 characters. 28
    // units are 56 bytes and 76 characters, still one line. 29 units are 58 bytes and 80
    // characters, so a break after 76 leaves 4. 57 units are 114 bytes, which make two full lines
    // of 76.
    QTest::newRow("one unit") << testKeyHex << u"x"_s << QList<int>{4};
    QTest::newRow("three units") << testKeyHex << u"abc"_s << QList<int>{8};
    QTest::newRow("28 units, last single line") << testKeyHex << QString(28, u'p') << QList<int>{76};
    QTest::newRow("29 units, line break") << testKeyHex << QString(29, u'q') << QList<int>{76, 4};
    QTest::newRow("57 units, two full lines") << testKeyHex << QString(57, u'r') << QList<int>{76, 76};
    QTest::newRow("chinese") << testKeyHex << u"服务器密码"_s << QList<int>{16};
    // "pw", two units for the key character and "!" make 5 units: 10 bytes, 16 characters.
    QTest::newRow("surrogate pair") << testKeyHex << u"pw\U0001F511!"_s << QList<int>{16};
    QTest::newRow("quote and blanks") << testKeyHex << u" it's a pass "_s << QList<int>{36};
    QTest::newRow("built-in key") << builtIn << u"Admin@123"_s << QList<int>{24};
    QTest::newRow("built-in key, chinese") << builtIn << u"岚舟"_s << QList<int>{8};
}

void TestPasswordCipher::matchesOpenSsl()
{
    QFETCH(QByteArray, keyHex);
    QFETCH(QString, plain);
    QFETCH(QList<int>, lines);

    const PasswordCipher cipher(PasswordCipher::ParseKey(keyHex));
    const QString encrypted = cipher.Encrypt(plain);

    QCOMPARE(QByteArray::fromBase64(encrypted.toLatin1()), referenceBytes(keyHex, plain));
    QCOMPARE(lineLengths(encrypted), lines);
    // Equal output each time, because the IV comes from the key alone.
    QCOMPARE(cipher.Encrypt(plain), encrypted);  // nothing random
    QCOMPARE(cipher.Decrypt(encrypted), plain);
}

void TestPasswordCipher::emptyIsItsOwnCipherText()
{
    const PasswordCipher cipher(PasswordCipher::BuiltInKey());
    QCOMPARE(cipher.Encrypt(QString()), QString());
    QCOMPARE(cipher.Decrypt(QString()), QString());
    // None of these characters belongs to the Base64 alphabet, so decoding yields no bytes and
    // Decrypt gives the empty text.
    QCOMPARE(cipher.Decrypt(u"\r\n ="_s), QString());  // nothing of the alphabet: no bytes
}

void TestPasswordCipher::lenientDecoding_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    // 40 units are 80 bytes, 108 characters in lines of 76 and 32, so there is exactly one CRLF to
    // remove or replace. "x" gives 2 bytes, whose Base64 ends in one "=".
    QTest::newRow("line breaks removed") << QString(40, u'z') << u"\r\n"_s << QString();
    QTest::newRow("blanks instead of line breaks") << QString(40, u'z') << u"\r\n"_s << u"  \t "_s;
    QTest::newRow("padding removed") << u"x"_s << u"="_s << QString();
    // An empty from selects the insertion branch below: the two characters are put in at regular
    // steps instead of replacing anything.
    QTest::newRow("blanks and stray marks") << u"密码"_s << QString() << u" #"_s;
}

void TestPasswordCipher::lenientDecoding()
{
    QFETCH(QString, plain);
    QFETCH(QString, from);
    QFETCH(QString, to);

    const PasswordCipher cipher(PasswordCipher::BuiltInKey());
    QString damaged = cipher.Encrypt(plain);
    if (from.isEmpty()) {
        // Counting down from the last character keeps the positions still to be visited valid
        // after each insertion. For 8 characters, at is 7, 4, then 1; index 0 is never used.
        for (qsizetype at = damaged.size() - 1; at > 0; at -= 3)
            damaged.insert(at, to);
    } else {
        damaged.replace(from, to);
    }
    // Guards each row against leaving the text unchanged, which would make it test nothing.
    QVERIFY(damaged != cipher.Encrypt(plain));
    QCOMPARE(cipher.Decrypt(damaged), plain);
}

void TestPasswordCipher::oddByteCountKeepsTheLastLowByte()
{
    const PasswordCipher cipher(PasswordCipher::BuiltInKey());
    QByteArray bytes = QByteArray::fromBase64(cipher.Encrypt(u"a密"_s).toLatin1());  // 61 00 C6 5B
    QCOMPARE(bytes.size(), 4);
    // Dropping one cipher byte leaves 3. CFB8 decrypts each byte without needing the ones after
    // it, so the first three plain bytes still come out. The lone last byte becomes a unit whose
    // high byte is zero, 0x00C6.
    bytes.chop(1);
    const QString decrypted = cipher.Decrypt(QString::fromLatin1(bytes.toBase64()));
    QCOMPARE(decrypted.size(), 2);
    QCOMPARE(decrypted[0], u'a');
    QCOMPARE(decrypted[1].unicode(), char16_t(0x00C6));
}

void TestPasswordCipher::foreignKeyGivesAnotherTextWithoutError()
{
    const PasswordCipher ours(PasswordCipher::BuiltInKey());
    const PasswordCipher theirs(PasswordCipher::ParseKey(testKeyHex));
    const QString encrypted = theirs.Encrypt(u"secret"_s);
    // The keys really differ, so the decryption below is a wrong-key case.
    QVERIFY(ours.Encrypt(u"secret"_s) != encrypted);
    // The older form carries no check, so a wrong key yields other text instead of an error. Its
    // length, 6 units, follows from the cipher length alone.
    const QString wrong = ours.Decrypt(encrypted);
    QCOMPARE(wrong.size(), 6);
    QVERIFY(wrong != u"secret"_s);
}

void TestPasswordCipher::keySetting_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("keyHex");

    const QByteArray builtIn = hexOf(PasswordCipher::BuiltInKey());
    // Absent means the built-in key. Upper-case digits give the same key as lower case. Wrong
    // length, a non-hex digit, a blank taking the place of one digit (still 64 characters) and a
    // passphrase must all throw KeySettingError.
    QTest::newRow("absent") << QByteArray() << true << builtIn;
    QTest::newRow("lower case") << testKeyHex << true << testKeyHex;
    QTest::newRow("upper case") << testKeyHex.toUpper() << true << testKeyHex;
    QTest::newRow("63 digits") << testKeyHex.left(63) << false << QByteArray();
    QTest::newRow("65 digits") << testKeyHex + "0" << false << QByteArray();
    QTest::newRow("not hexadecimal") << QByteArray(64, 'g') << false << QByteArray();
    QTest::newRow("blank inside") << testKeyHex.left(31) + " " + testKeyHex.mid(32) << false << QByteArray();
    QTest::newRow("a passphrase") << "my secret passphrase"_ba << false << QByteArray();
}

void TestPasswordCipher::keySetting()
{
    QFETCH(QByteArray, setting);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, keyHex);

    // An empty setting means the variable is removed, not set to an empty value.
    if (setting.isEmpty())
        qunsetenv(PasswordCipher::KeySetting);
    else
        qputenv(PasswordCipher::KeySetting, setting);
    // Removes the variable on every exit, including the early return and a throw, so later rows
    // and test functions start without it.
    const auto restore = qScopeGuard([] { qunsetenv(PasswordCipher::KeySetting); });

    if (!accepted) {
        QVERIFY_THROWS_EXCEPTION(KeySettingError, PasswordCipher::FromEnvironment());
        return;
    }
    const PasswordCipher cipher = PasswordCipher::FromEnvironment();
    const PasswordCipher expected(PasswordCipher::ParseKey(keyHex));
    // The older form is deterministic, so equal cipher text for the same input shows that the keys
    // are equal.
    QCOMPARE(cipher.Encrypt(u"same text"_s), expected.Encrypt(u"same text"_s));
}

void TestPasswordCipher::currentForm_data()
{
    QTest::addColumn<QString>("plain");
    // Two bytes per unit: 15 units (30 bytes) fit one 32-byte step, 16 units (32 bytes) need 64,
    // and 255 units (510 bytes) need 512. The empty text is stored as empty, with no nonce or tag.
    QTest::addColumn<int>("sealedBytes");  // nonce, padded cipher text, tag
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("one unit") << u"a"_s << 12 + 32 + 16;
    QTest::newRow("fifteen units fill one step") << u"123456789012345"_s << 12 + 32 + 16;
    QTest::newRow("sixteen units need the next") << u"1234567890123456"_s << 12 + 64 + 16;
    QTest::newRow("Chinese") << u"密码：开门"_s << 12 + 32 + 16;
    QTest::newRow("outside the BMP") << u"𝄞𝄞x"_s << 12 + 32 + 16;
    QTest::newRow("255 units") << QString(255, u'长') << 12 + 512 + 16;
}

void TestPasswordCipher::currentForm()
{
    QFETCH(QString, plain);
    QFETCH(int, sealedBytes);
    const PasswordCipher legacy(PasswordCipher::ParseKey(testKeyHex));
    PasswordVault vault(legacy);
    vault.Unlock(PasswordCipher::ParseKey(testKeyHex));
    // "7" is the server ID the value is bound to; it must be passed again to Decrypt, as
    // boundToItsServer shows.
    const QString stored = vault.Encrypt(plain, u"7"_s);
    if (plain.isEmpty()) {
        QCOMPARE(stored, QString());
        QCOMPARE(vault.Decrypt(stored, u"7"_s), QString());
        return;
    }
    QVERIFY(PasswordVault::IsCurrentForm(stored));
    // The first four characters are the form's mark; the rest is the Base64 of the sealed bytes.
    QCOMPARE(QByteArray::fromBase64(stored.mid(4).toLatin1()).size(), sealedBytes);
    QCOMPARE(vault.Decrypt(stored, u"7"_s), plain);
    // Unlike the older form, the current form is a single line.
    QVERIFY(!stored.contains(u"\r\n"_s));
}

void TestPasswordCipher::currentFormIsFreshEachTime()
{
    const PasswordCipher legacy(PasswordCipher::ParseKey(testKeyHex));
    PasswordVault vault(legacy);
    vault.Unlock(PasswordCipher::ParseKey(testKeyHex));
    const QString first = vault.Encrypt(u"123456"_s, u"7"_s);
    const QString second = vault.Encrypt(u"123456"_s, u"7"_s);
    QVERIFY(first != second);
    // Not even a common beginning after the mark: the nonce comes first.
    QVERIFY(first.mid(4, 8) != second.mid(4, 8));
    // The older form is still read, as it was, while the file may hold it.
    vault.AcceptEarlierForms(PasswordVault::OldestForm);
    // Without this call the older form is refused, as the earlierFormsOnlyWhileTheFileHoldsThem
    // rows show.
    QCOMPARE(vault.Decrypt(legacy.Encrypt(u"旧的"_s), u"7"_s), u"旧的"_s);
}

void TestPasswordCipher::changedValuesAreRefused_data()
{
    QTest::addColumn<int>("offset");  // of the flipped bit in the sealed bytes; -1: another key
    // "secret" is 6 units, so the sealed bytes are 12 of nonce, 32 of cipher text and 16 of tag. 0
    // is the first nonce byte, 20 is inside the cipher text, and 12 + 32 + 15 is the last tag
    // byte.
    QTest::newRow("nonce") << 0;
    QTest::newRow("cipher text") << 20;
    QTest::newRow("tag") << 12 + 32 + 15;
    QTest::newRow("another key") << -1;
}

void TestPasswordCipher::changedValuesAreRefused()
{
    QFETCH(int, offset);
    const PasswordCipher legacy(PasswordCipher::ParseKey(testKeyHex));
    PasswordVault vault(legacy);
    vault.Unlock(PasswordCipher::ParseKey(testKeyHex));
    QString stored = vault.Encrypt(u"secret"_s, u"7"_s);
    if (offset >= 0) {
        QByteArray sealed = QByteArray::fromBase64(stored.mid(4).toLatin1());
        sealed[offset] = char(sealed[offset] ^ 0x01);
        // Put the mark back in front so the value still looks like the current form and reaches
        // the check instead of being refused as an unknown form.
        stored = PasswordVault::Mark.toString() + QString::fromLatin1(sealed.toBase64());
    } else {
        // Unlocking again replaces the key; the value sealed with the test key must then fail to
        // open.
        vault.Unlock(PasswordCipher::BuiltInKey());
    }
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, vault.Decrypt(stored, u"7"_s));
    // A marked value too short to hold sealed bytes is refused the same way, not read as empty.
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, vault.Decrypt(PasswordVault::Mark.toString() + u"AAAA"_s, u"7"_s));
}

void TestPasswordCipher::lockedVault()
{
    const PasswordCipher legacy(PasswordCipher::ParseKey(testKeyHex));
    PasswordVault vault(legacy);
    vault.Unlock(PasswordCipher::ParseKey(testKeyHex));
    const QString stored = vault.Encrypt(u"secret"_s, u"7"_s);
    vault.Lock();
    QVERIFY(!vault.Unlocked());
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, vault.Encrypt(u"secret"_s, u"7"_s));
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, vault.Decrypt(stored, u"7"_s));
    // The empty text needs no key, so it still encrypts to empty while the vault is locked.
    QCOMPARE(vault.Encrypt(QString(), u"7"_s), QString());
}

void TestPasswordCipher::boundToItsServer_data()
{
    QTest::addColumn<QString>("readAs");  // the ID the value is read for
    QTest::addColumn<bool>("reads");
    QTest::newRow("its own server") << u"1700000000000000001"_s << true;
    QTest::newRow("another server") << u"1700000000000000002"_s << false;
    // A longer or a shorter ID sharing the start of the real one is refused too, so the whole ID
    // is bound, not a prefix.
    QTest::newRow("a longer ID") << u"17000000000000000011"_s << false;
    QTest::newRow("a shorter ID") << u"170000000000000000"_s << false;
    QTest::newRow("no ID") << QString() << false;
}

void TestPasswordCipher::boundToItsServer()
{
    QFETCH(QString, readAs);
    QFETCH(bool, reads);
    const QString id = u"1700000000000000001"_s;
    const PasswordCipher::Key key = PasswordCipher::ParseKey(testKeyHex);
    const PasswordCipher legacy(key);
    PasswordVault vault(legacy);
    vault.Unlock(key);
    const QString stored = vault.Encrypt(u"服务器 secret"_s, id);
    // What the value is, computed independently: "lanzhou.pwd:" and the ID are its authenticated data.
    QCOMPARE(GcmValues::Open(key, stored, "lanzhou.pwd:" + readAs.toUtf8()),
             reads ? std::optional<QString>(u"服务器 secret"_s) : std::nullopt);
    // The label without the colon and ID does not open it either.
    QCOMPARE(GcmValues::Open(key, stored, "lanzhou.pwd"), std::nullopt);
    // And a value made that way is read by the vault for its server only.
    const QString made = GcmValues::Seal(key, u"made"_s, "lanzhou.pwd:" + id.toUtf8(), PasswordVault::Mark);
    if (reads) {
        QCOMPARE(vault.Decrypt(stored, readAs), u"服务器 secret"_s);
        QCOMPARE(vault.Decrypt(made, readAs), u"made"_s);
    } else {
        QVERIFY_THROWS_EXCEPTION(PasswordReadError, vault.Decrypt(stored, readAs));
        QVERIFY_THROWS_EXCEPTION(PasswordReadError, vault.Decrypt(made, readAs));
    }
}

void TestPasswordCipher::earlierFormsOnlyWhileTheFileHoldsThem_data()
{
    QTest::addColumn<bool>("unbound");  // the form of the version before; else the oldest form
    QTest::addColumn<int>("accepted");
    QTest::addColumn<bool>("reads");
    const int both = PasswordVault::UnboundForm | PasswordVault::OldestForm;
    // Each earlier form is read only while its own flag is accepted. The other form's flag does
    // not let it through, NoEarlierForm refuses both, and both flags together still read the
    // oldest form.
    QTest::newRow("unbound, none accepted") << true << int(PasswordVault::NoEarlierForm) << false;
    QTest::newRow("unbound, the oldest accepted") << true << int(PasswordVault::OldestForm) << false;
    QTest::newRow("unbound, accepted") << true << int(PasswordVault::UnboundForm) << true;
    QTest::newRow("oldest, none accepted") << false << int(PasswordVault::NoEarlierForm) << false;
    QTest::newRow("oldest, the unbound accepted") << false << int(PasswordVault::UnboundForm) << false;
    QTest::newRow("oldest, accepted") << false << int(PasswordVault::OldestForm) << true;
    QTest::newRow("oldest, both accepted") << false << both << true;
}

void TestPasswordCipher::earlierFormsOnlyWhileTheFileHoldsThem()
{
    QFETCH(bool, unbound);
    QFETCH(int, accepted);
    QFETCH(bool, reads);
    const PasswordCipher::Key key = PasswordCipher::ParseKey(testKeyHex);
    // The legacy cipher uses the built-in key while the vault's current key is the test key, so a
    // read of the oldest form can only succeed through the legacy cipher.
    const PasswordCipher legacy(PasswordCipher::BuiltInKey());
    PasswordVault vault(legacy);
    vault.Unlock(key);
    // The unbound form is sealed with the label alone, without a server ID, under UnboundMark.
    const QString stored = unbound ? GcmValues::Seal(key, u"旧的"_s, "lanzhou.pwd", PasswordVault::UnboundMark)
                                   : legacy.Encrypt(u"旧的"_s);
    // Each form is recognised from its stored text alone.
    QCOMPARE(PasswordVault::IsUnboundForm(stored), unbound);
    QCOMPARE(PasswordVault::IsOldestForm(stored), !unbound);
    vault.AcceptEarlierForms(accepted);
    if (reads)
        QCOMPARE(vault.Decrypt(stored, u"1"_s), u"旧的"_s);
    else
        QVERIFY_THROWS_EXCEPTION(PasswordReadError, vault.Decrypt(stored, u"1"_s));
    // A conversion reads it whatever the file accepts.
    QCOMPARE(vault.DecryptEarlier(stored), u"旧的"_s);
    // DecryptEarlier refuses the current form.
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, vault.DecryptEarlier(vault.Encrypt(u"new"_s, u"1"_s)));
}

void TestPasswordCipher::passwordKeyMatchesTheArgon2Tool()
{
    const QString tool = QStandardPaths::findExecutable(u"argon2"_s);
    if (tool.isEmpty())
        QSKIP("the argon2 tool is not installed");
    const QString password = u"开门 sesame"_s;
    const QByteArray salt = "somesaltsomesalt";
    QProcess argon2;
    // Argon2id, 2 passes over 2^16 KiB, one lane, 32 bytes, as libsodium computes it.
    argon2.start(tool, {QString::fromLatin1(salt), u"-id"_s, u"-t"_s, u"2"_s, u"-m"_s, u"16"_s, u"-p"_s, u"1"_s,
                        u"-l"_s, u"32"_s, u"-r"_s});
    QVERIFY(argon2.waitForStarted(10000));
    argon2.write(password.toUtf8());
    argon2.closeWriteChannel();
    QVERIFY(argon2.waitForFinished(30000));
    // -r prints the raw key as hex; trimming drops the newline.
    const QByteArray expected = argon2.readAllStandardOutput().trimmed();
    // 2 passes and 2^26 bytes of memory, which is 2^16 KiB and the tool's "-m 16".
    const PasswordCipher::Key key = PasswordVault::PasswordKey(password, salt, {2, quint64(1) << 26});
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())).toHex(), expected);
    // Another salt, another key; the identifier tells them apart without showing either.
    const PasswordCipher::Key other = PasswordVault::PasswordKey(password, "othersaltothersa", {2, quint64(1) << 26});
    QVERIFY(PasswordVault::KeyId(key) != PasswordVault::KeyId(other));
    // Besides differing for the two salts, the identifier does not contain the start of the key's
    // hex.
    QVERIFY(!PasswordVault::KeyId(key).contains(QString::fromLatin1(expected.left(8))));
}

void TestPasswordCipher::keySettingIsWipedFromTheEnvironmentBlock()
{
    // A program of its own, started with the setting in its first environment block.
    QProcess child;
    // Starts from the full system environment so the child runs as this process does, and adds
    // only the key setting.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(PasswordCipher::KeySetting), QString::fromLatin1(testKeyHex));
    child.setProcessEnvironment(environment);
    // The child is this same test program; main sends it to wipeKeySettingAndLook before QTest
    // sees the argument.
    child.start(QCoreApplication::applicationFilePath(), {u"--wipe-key-setting"_s});
    QVERIFY(child.waitForFinished(10000));
    // Both halves of the line must hold: the key was in the child's first environment block, and
    // it was gone from it after the wipe.
    QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), u"seen before, gone after"_s);
}

// In the child: reads its own environment block before and after the wipe.
static int wipeKeySettingAndLook()
{
    const auto inBlock = [] {
        // /proc/self/environ holds the environment block the process started with, so a plain
        // unsetenv that left that memory unchanged would still be seen here.
        QFile block(u"/proc/self/environ"_s);
        return block.open(QIODevice::ReadOnly) && block.readAll().contains(testKeyHex);
    };
    const bool before = inBlock();
    Platform::WipeEnvironmentVariable(PasswordCipher::KeySetting);
    // Gone means gone both from the block and from getenv.
    const bool after = inBlock() || std::getenv(PasswordCipher::KeySetting) != nullptr;
    std::printf("%s, %s\n", before ? "seen before" : "not seen before", after ? "still there after" : "gone after");
    return 0;
}

int main(int argc, char** argv)
{
    // Checked before QCoreApplication and qExec read the arguments, because QTest would refuse the
    // unknown option.
    if (argc == 2 && std::strcmp(argv[1], "--wipe-key-setting") == 0)
        return wipeKeySettingAndLook();
    QCoreApplication app(argc, argv);
    TestPasswordCipher test;
    return QTest::qExec(&test, argc, argv);
}
#include "TestPasswordCipher.moc"

// The stored password form, checked against OpenSSL's command line as an independent computation,
// and the key setting.
#include "core/cipher/PasswordCipher.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QByteArray testKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"_ba;

QByteArray hexOf(const PasswordCipher::Key& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size())).toHex();
}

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
    const QByteArray iv =
        openssl({u"enc"_s, u"-aes-256-ecb"_s, u"-nopad"_s, u"-nosalt"_s, u"-K"_s, QString::fromLatin1(keyHex)},
                QByteArray(16, '\0'));
    QByteArray utf16le;
    for (const QChar c : plain) {
        utf16le.append(static_cast<char>(c.unicode() & 0xFF));
        utf16le.append(static_cast<char>(c.unicode() >> 8));
    }
    return openssl({u"enc"_s, u"-aes-256-cfb8"_s, u"-nosalt"_s, u"-K"_s, QString::fromLatin1(keyHex), u"-iv"_s,
                    QString::fromLatin1(iv.toHex())},
                   utf16le);
}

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
};

void TestPasswordCipher::matchesOpenSsl_data()
{
    QTest::addColumn<QByteArray>("keyHex");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QList<int>>("lines");

    const QByteArray builtIn = hexOf(PasswordCipher::BuiltInKey());
    QTest::newRow("one unit") << testKeyHex << u"x"_s << QList<int>{4};
    QTest::newRow("three units") << testKeyHex << u"abc"_s << QList<int>{8};
    QTest::newRow("28 units, last single line") << testKeyHex << QString(28, u'p') << QList<int>{76};
    QTest::newRow("29 units, line break") << testKeyHex << QString(29, u'q') << QList<int>{76, 4};
    QTest::newRow("57 units, two full lines") << testKeyHex << QString(57, u'r') << QList<int>{76, 76};
    QTest::newRow("chinese") << testKeyHex << u"服务器密码"_s << QList<int>{16};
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
    QCOMPARE(cipher.Encrypt(plain), encrypted);  // nothing random
    QCOMPARE(cipher.Decrypt(encrypted), plain);
}

void TestPasswordCipher::emptyIsItsOwnCipherText()
{
    const PasswordCipher cipher(PasswordCipher::BuiltInKey());
    QCOMPARE(cipher.Encrypt(QString()), QString());
    QCOMPARE(cipher.Decrypt(QString()), QString());
    QCOMPARE(cipher.Decrypt(u"\r\n ="_s), QString());  // nothing of the alphabet: no bytes
}

void TestPasswordCipher::lenientDecoding_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    QTest::newRow("line breaks removed") << QString(40, u'z') << u"\r\n"_s << QString();
    QTest::newRow("blanks instead of line breaks") << QString(40, u'z') << u"\r\n"_s << u"  \t "_s;
    QTest::newRow("padding removed") << u"x"_s << u"="_s << QString();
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
        for (qsizetype at = damaged.size() - 1; at > 0; at -= 3)
            damaged.insert(at, to);
    } else {
        damaged.replace(from, to);
    }
    QVERIFY(damaged != cipher.Encrypt(plain));
    QCOMPARE(cipher.Decrypt(damaged), plain);
}

void TestPasswordCipher::oddByteCountKeepsTheLastLowByte()
{
    const PasswordCipher cipher(PasswordCipher::BuiltInKey());
    QByteArray bytes = QByteArray::fromBase64(cipher.Encrypt(u"a密"_s).toLatin1());  // 61 00 C6 5B
    QCOMPARE(bytes.size(), 4);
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
    QVERIFY(ours.Encrypt(u"secret"_s) != encrypted);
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

    if (setting.isEmpty())
        qunsetenv(PasswordCipher::KeySetting);
    else
        qputenv(PasswordCipher::KeySetting, setting);
    const auto restore = qScopeGuard([] { qunsetenv(PasswordCipher::KeySetting); });

    if (!accepted) {
        QVERIFY_THROWS_EXCEPTION(KeySettingError, PasswordCipher::FromEnvironment());
        return;
    }
    const PasswordCipher cipher = PasswordCipher::FromEnvironment();
    const PasswordCipher expected(PasswordCipher::ParseKey(keyHex));
    QCOMPARE(cipher.Encrypt(u"same text"_s), expected.Encrypt(u"same text"_s));
}

QTEST_GUILESS_MAIN(TestPasswordCipher)
#include "TestPasswordCipher.moc"

/*
 * Windows side of the platform layer: it seals and opens secrets with the user-bound data
 * protection API, finds the temporary folder where connection files and per-launch folders go, and
 * writes files so that a failed write leaves the old one in place. It also creates or reads a
 * 32-byte key file. Writes go through a temporary file in the target's folder, which is moved over
 * the target only once it is complete. Several hooks return fixed answers here, because files
 * under the user's profile count as private by their access rules and local sockets need no
 * folder. The key file's path, and the config folder taken from it, come from the standard generic
 * config location.
 */
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <stdexcept>

#include <windows.h>
#include <bcrypt.h>
#include <dpapi.h>
#include <shellapi.h>

namespace {

// Runs one call of CryptProtectData or CryptUnprotectData on input and copies the output into a
// QByteArray; the result is nullopt when the call fails. The system allocates the output buffer
// and it is released with LocalFree; when opening, it is zeroed first because it holds the plain
// secret.
std::optional<QByteArray> runDataProtection(const QByteArray& input, bool protect)
{
    // The blob struct takes a non-const pointer, hence the const_cast; the length is the input
    // size cut to a DWORD.
    DATA_BLOB in{DWORD(input.size()), reinterpret_cast<BYTE*>(const_cast<char*>(input.constData()))};
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt; the description
    // string is passed only when protecting.
    const BOOL done =
        protect ? CryptProtectData(&in, L"psw", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!done)
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    // Only opened output is plain text worth wiping; protected output is already sealed.
    if (!protect)
        SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

}  // namespace

namespace Platform {

std::optional<QByteArray> ProtectForUser(const QByteArray& plain)
{
    return runDataProtection(plain, true);
}

std::optional<QByteArray> UnprotectForUser(const QByteArray& blob)
{
    return runDataProtection(blob, false);
}

// Returns the system temporary folder in its long form, with the trailing backslash GetTempPathW
// gives it. A length of zero means failure and one above MAX_PATH means the buffer was too small,
// so both throw. If the long-name conversion fails or would not fit, the short form is returned
// instead.
QString ConnectionFileFolder()
{
    wchar_t shortPath[MAX_PATH + 1]{};
    const DWORD length = GetTempPathW(MAX_PATH + 1, shortPath);
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    wchar_t longPath[32768]{};
    const DWORD longLength = GetLongPathNameW(shortPath, longPath, DWORD(std::size(longPath)));
    if (longLength == 0 || longLength >= std::size(longPath))
        return QString::fromWCharArray(shortPath, int(length));
    return QString::fromWCharArray(longPath, int(longLength));
}

// Creates a fresh folder directly under the temporary folder, named from a random 32-bit number as
// eight hex digits padded with zeros (0x1a2b gives 00001a2b), and returns it with a trailing
// backslash. mkdir fails when the name is taken, so a clash just draws another name; after 100
// failed tries it throws.
QString NewLaunchFolder()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString folder =
            ConnectionFileFolder() +
            QStringLiteral("lanzhou-launch-%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        if (QDir().mkdir(folder))
            return folder + u'\\';
    }
    throw std::runtime_error("cannot create a launch folder");
}

void RemoveLaunchFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
}

void WritePrivateFile(const QString& path, const QByteArray& content)
{
    // Written whole beside the target, then put in its place: a failed write leaves the old file.
    QSaveFile file(path);
    // Failing to open, a short write or a failed commit each throw with Qt's error text; without a
    // commit QSaveFile discards its temporary file and the target is untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

// For writers that need a path rather than bytes: write gets the name of a fresh empty file in the
// target's folder, fills it, and that file is then moved over path.
void WritePrivateFileWith(const QString& path, const std::function<void(const QString& temporary)>& write)
{
    // Written whole beside the target, then put in its place: a failed write leaves the old file.
    QString temporary;
    {
        // Made in the target's own folder so the final move stays on one volume; QTemporaryFile
        // replaces XXXXXX with a unique suffix.
        QTemporaryFile made(QFileInfo(path).absolutePath() + QStringLiteral("/.lanzhou-XXXXXX"));
        // The file must outlive the QTemporaryFile, which closes it at the end of this block so
        // that write can open it by name.
        made.setAutoRemove(false);
        if (!made.open())
            throw std::runtime_error("cannot create a file beside " + path.toStdString());
        temporary = made.fileName();
    }
    try {
        // A throwing writer has its half-written file removed, and the exception is passed on
        // unchanged.
        write(temporary);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    // Replaces an existing target; MOVEFILE_WRITE_THROUGH makes the call return only after the
    // move has been flushed to disk.
    if (!MoveFileExW(reinterpret_cast<const wchar_t*>(temporary.utf16()),
                     reinterpret_cast<const wchar_t*>(path.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        QFile::remove(temporary);
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

QString DataPlaceProblem(const QString&)
{
    return {};  // TODO: judge the folder's access rules; files under the user's profile are private by them
}

QString InstanceFolder()
{
    return {};  // local sockets are named pipes: a name of the user's session, no folder
}

QString ConfigFolder()
{
    // The folder that holds the installation key file.
    return QFileInfo(InstallationKeyPath()).absolutePath();
}

QString InstallationKeyPath()
{
    // Under the user's profile, which only the user (and administrators) may read.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/lanzhou/data-password.key");
}

std::array<std::uint8_t, 32> InstallationKey()
{
    return PrivateKeyFile(InstallationKeyPath());
}

// Reads the 32-byte key at path, or creates the file with fresh random bytes when none exists. An
// existing file of any other length, or one that cannot be read, throws KeyFileError and is never
// overwritten. The parent folder is made first so that a new file can be created in it.
std::array<std::uint8_t, 32> PrivateKeyFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::array<std::uint8_t, 32> key{};
    QFile file(path);
    if (file.exists()) {
        // The size is checked before reading, so a 31- or 33-byte file fails here without being
        // read.
        if (!file.open(QIODevice::ReadOnly) || file.size() != qint64(key.size()) ||
            file.read(reinterpret_cast<char*>(key.data()), qint64(key.size())) != qint64(key.size()))
            throw KeyFileError(
                QStringLiteral("密钥文件“%1”已损坏（长度不是 32 字节），程序不会使用或覆盖它。").arg(path));
        return key;
    }
    // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG draws from the system
    // generator; any nonzero status counts as failure.
    if (BCryptGenRandom(nullptr, key.data(), ULONG(key.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw KeyFileError(QStringLiteral("无法生成新的密钥：系统的随机数来源不可用。"));
    // NewOnly fails if a file appeared at path after the exists check, so a key written meanwhile
    // by another process is never replaced.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(reinterpret_cast<const char*>(key.data()), qint64(key.size())) != qint64(key.size()))
        throw KeyFileError(QStringLiteral("无法创建密钥文件“%1”。").arg(path));
    return key;
}

bool MakePrivate(const QString&, bool)
{
    return true;  // files under the user's profile are private by its access rules
}

bool CreatePrivateFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

// Clears the variable both in the C runtime's environment, through qunsetenv, and in the process
// environment that Windows keeps, because the two are separate copies.
void WipeEnvironmentVariable(const char* name)
{
    qunsetenv(name);
    SetEnvironmentVariableA(name, nullptr);
}

// Opens file with its default handler, hidden when show is false; an empty parameters string is
// passed as null.
void ShellOpen(const QString& file, const QString& parameters, bool show)
{
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(file.utf16()),
                  parameters.isEmpty() ? nullptr : reinterpret_cast<const wchar_t*>(parameters.utf16()), nullptr,
                  show ? SW_SHOW : SW_HIDE);
}

}  // namespace Platform

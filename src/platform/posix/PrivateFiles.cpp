/*
 * Keeps this user's secrets on POSIX with three kinds of service: private folders and key files,
 * AES-256-GCM sealing of short secrets under a per-user key, and files written whole beside their
 * target and renamed into place. Folders and key files are made with exclusive creation and
 * checked by owner, type and mode. ensurePrivateFolder is the common step behind the key,
 * connection, launch and instance folders. Its std::runtime_error becomes, depending on the
 * caller, a KeyFileError, an empty result or a move to the next candidate folder. Key files are
 * read again on every call and never cached; the fallback connection folder is remembered in a
 * function-local static that only the main thread uses.
 */
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString userName(uid_t uid)
{
    // Falls back to the numeric uid when the system has no passwd entry for it, so messages still
    // name the owner.
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString errorText()
{
    // Reads errno, so it must be called before any other call that may change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

std::runtime_error systemError(const char* what, const QString& path)
{
    // Takes errno at the moment of the call; callers that clean up first save and restore errno
    // before building it.
    return std::runtime_error(std::string(what) + ' ' + QFile::encodeName(path).toStdString() + ": " +
                              std::strerror(errno));
}

// A folder of this user that nobody else can enter: made when missing, refused when it is a link,
// belongs to someone else or is not a folder.
void ensurePrivateFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    // An existing entry (EEXIST) is accepted here and judged by lstat below; mkdir's 0700 may be
    // narrowed further by the umask.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw systemError("cannot create", folder);
    struct stat info
    {
    };
    // lstat rather than stat: a link with the folder's name is seen as a link, fails S_ISDIR and
    // is refused instead of followed.
    if (::lstat(name.constData(), &info) != 0)
        throw systemError("cannot inspect", folder);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw std::runtime_error("not a private folder of this user: " + name.toStdString());
    // An own folder that others may enter is tightened in place rather than refused; for example,
    // mode 0755 becomes 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        throw systemError("cannot restrict", folder);
}

// Closes the descriptor on every exit path, throws included; a negative value means open failed
// and nothing is closed. Copying is deleted so that one descriptor is never closed twice.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Loops because write may store fewer bytes than asked. EINTR is retried, while an error or a
// zero-byte write returns false, with errno left by the failing call.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The user's key for connection-file passwords: 32 random bytes in a file only the user can read,
// made on first use.
using ProtectionKey = std::array<unsigned char, 32>;
constexpr qsizetype NonceSize = 12;
constexpr qsizetype TagSize = 16;
// Every blob starts with these four bytes (MagicSize leaves out the literal's terminating NUL), so
// UnprotectForUser can reject other data before it touches the key file.
constexpr char BlobMagic[] = "LZP1";
constexpr qsizetype MagicSize = 4;
// Given to GCM as additional authenticated data, not encrypted: a blob opens only when the same
// label is supplied. sizeof minus one drops the NUL.
constexpr char Description[] = "psw";

std::optional<ProtectionKey> readKey(const QByteArray& path)
{
    // O_NOFOLLOW makes open fail on a link at the key path, so readKey never reads through one.
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    struct stat info
    {
    };
    // Any doubt gives nullopt: not a regular file, not owned by the effective user, group or other
    // bits set, or a size other than 32 bytes.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0 || info.st_size != qint64(sizeof(ProtectionKey)))
        return std::nullopt;
    ProtectionKey key{};
    if (::read(file.get(), key.data(), key.size()) != ssize_t(key.size()))
        return std::nullopt;
    return key;
}

// With create false only an existing key is read, so unprotecting never makes one. An existing
// file that readKey refuses is never replaced: the O_EXCL open fails with EEXIST, readKey refuses
// the file again and the result is nullopt.
std::optional<ProtectionKey> userKey(bool create)
{
    try {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lanzhou");
        // Creates the parents of the config folder, so that ensurePrivateFolder only has to make
        // the last component.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ensurePrivateFolder(folder);
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/rdp-password.key"));
        if (std::optional<ProtectionKey> key = readKey(path))
            return key;
        if (!create)
            return std::nullopt;
        ProtectionKey key{};
        if (RAND_bytes(key.data(), int(key.size())) != 1)
            return std::nullopt;
        // O_EXCL with 0600 keeps two racing processes from both writing a key, and never opens an
        // existing file or link.
        FileDescriptor file(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            return errno == EEXIST ? readKey(path) : std::nullopt;  // made by another copy just now
        const bool written = writeAll(file.get(), reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
        return written ? std::optional(key) : std::nullopt;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lanzhou");
}

}  // namespace

namespace Platform {

// Blob layout is four magic bytes, a 12-byte random nonce, the ciphertext (GCM keeps the plaintext
// length) and a 16-byte tag; a 10-byte secret gives 4 + 12 + 10 + 16 = 42 bytes. Because each call
// draws a fresh nonce, sealing the same secret twice gives different blobs.
std::optional<QByteArray> ProtectForUser(const QByteArray& plain)
{
    std::optional<ProtectionKey> key = userKey(true);
    if (!key)
        return std::nullopt;
    QByteArray blob(MagicSize + NonceSize + plain.size() + TagSize, '\0');
    std::memcpy(blob.data(), BlobMagic, MagicSize);
    auto* nonce = reinterpret_cast<unsigned char*>(blob.data() + MagicSize);
    auto* body = nonce + NonceSize;
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // Stops at the first OpenSSL step that fails. The first EncryptUpdate, with a null output,
    // only adds the label as authenticated data. EncryptFinal adds no bytes for GCM, so the tag
    // lands right after plain.size() bytes of ciphertext.
    const bool sealed =
        context && RAND_bytes(nonce, NonceSize) == 1 &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(Description),
                          int(sizeof(Description) - 1)) == 1 &&
        EVP_EncryptUpdate(context.get(), body, &length, reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), body + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, body + plain.size()) == 1;
    // The key copy is wiped whether or not sealing succeeded.
    OPENSSL_cleanse(key->data(), key->size());
    if (!sealed)
        return std::nullopt;
    return blob;
}

std::optional<QByteArray> UnprotectForUser(const QByteArray& blob)
{
    // Anything shorter than 32 bytes (magic, nonce and tag around an empty secret), or without the
    // magic, is not a blob, and this is decided before the key file is read.
    if (blob.size() < MagicSize + NonceSize + TagSize || !blob.startsWith(QByteArrayView(BlobMagic, MagicSize)))
        return std::nullopt;
    std::optional<ProtectionKey> key = userKey(false);
    if (!key)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.constData() + MagicSize);
    const auto* body = nonce + NonceSize;
    // For a 42-byte blob: 42 - 4 - 12 - 16 = 10 bytes of ciphertext.
    const qsizetype bodySize = blob.size() - MagicSize - NonceSize - TagSize;
    QByteArray plain(bodySize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // The tag has to be set before DecryptFinal. DecryptFinal is the step that fails when the key,
    // label, nonce, ciphertext or tag do not match.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(Description),
                          int(sizeof(Description) - 1)) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &length, body, int(bodySize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize,
                            const_cast<unsigned char*>(body + bodySize)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + length, &length) == 1;
    OPENSSL_cleanse(key->data(), key->size());
    if (!opened) {
        // Bytes decrypted before the tag check are wiped, so a blob that fails authentication
        // leaves no partial plaintext behind.
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return std::nullopt;
    }
    return plain;
}

QString InstallationKeyPath()
{
    return configFolder() + QStringLiteral("/data-password.key");
}

QString ConfigFolder()
{
    return configFolder();
}

std::array<std::uint8_t, 32> InstallationKey()
{
    return PrivateKeyFile(InstallationKeyPath());
}

// Runs at most two rounds. The first round reads an existing key or, when the file is missing,
// writes a new one; the second runs only when another process created the file meanwhile, and
// reads it. Every refusal throws KeyFileError with a message for the user and leaves the file
// untouched.
std::array<std::uint8_t, 32> PrivateKeyFile(const QString& pathText)
{
    const QByteArray path = QFile::encodeName(pathText);
    const QString folder = QFileInfo(pathText).absolutePath();
    try {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // The folder is made private before any key is read or written, so a new key is never
        // created where others can enter.
        ensurePrivateFolder(folder);
    } catch (const std::runtime_error& e) {
        throw KeyFileError(QStringLiteral("无法使用密钥文件夹“%1”：%2").arg(folder, QString::fromLocal8Bit(e.what())));
    }
    std::array<std::uint8_t, 32> key{};
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileDescriptor file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() >= 0) {
            struct stat info
            {
            };
            if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
                throw KeyFileError(
                    QStringLiteral("密钥文件“%1”不是当前用户的普通文件，程序不会使用它。").arg(pathText));
            if ((info.st_mode & 077) != 0)
                throw KeyFileError(QStringLiteral("密钥文件“%1”其他用户也可以读取，程序不会使用它。\n"
                                                  "请执行 chmod 600 \"%1\" 后再启动。")
                                       .arg(pathText));
            // Checking the size before reading refuses both short and long files; a 33-byte file,
            // for example, is refused without being read or overwritten.
            if (info.st_size != qint64(key.size()) || ::read(file.get(), key.data(), key.size()) != ssize_t(key.size()))
                throw KeyFileError(
                    QStringLiteral("密钥文件“%1”已损坏（长度不是 32 字节），程序不会使用或覆盖它。\n"
                                   "请找回原来的密钥文件，或把它移走后重新开始（之前保存的服务器密码将无法读取）。")
                        .arg(pathText));
            return key;
        }
        // Because of O_NOFOLLOW, a link at the path makes open fail with ELOOP.
        if (errno == ELOOP)
            throw KeyFileError(QStringLiteral("密钥文件“%1”是一个链接，程序不会跟随它。").arg(pathText));
        // Only ENOENT leads on to making a key; any other open error is reported with its text.
        if (errno != ENOENT)
            throw KeyFileError(
                QStringLiteral("无法读取密钥文件“%1”：%2").arg(pathText, QString::fromLocal8Bit(std::strerror(errno))));
        if (RAND_bytes(key.data(), int(key.size())) != 1)
            throw KeyFileError(QStringLiteral("无法生成新的密钥：系统的随机数来源不可用。"));
        // Written whole under another name, then linked into place: the key file is never seen half
        // written, and one that another copy made meanwhile is not replaced.
        QByteArray temporary = path + ".XXXXXX";
        // mkostemp creates a uniquely named file exclusively, so a partly written key never
        // appears at the final path.
        FileDescriptor made(::mkostemp(temporary.data(), O_CLOEXEC));  // made 0600
        if (made.get() < 0)
            throw KeyFileError(
                QStringLiteral("无法创建密钥文件“%1”：%2").arg(pathText, QString::fromLocal8Bit(std::strerror(errno))));
        const bool written = writeAll(made.get(), reinterpret_cast<const char*>(key.data()), qsizetype(key.size())) &&
                             ::fsync(made.get()) == 0;
        // Unlike rename, link fails with EEXIST when the path already exists, so a key that
        // another process has just made is kept.
        const bool linked = written && ::link(temporary.constData(), path.constData()) == 0;
        // Saved before unlink, which may change errno.
        const int error = errno;
        ::unlink(temporary.constData());
        // The key stays reachable at path after the temporary name is removed, because both names
        // referred to the same file.
        if (linked)
            return key;
        if (written && error == EEXIST)
            continue;  // another copy made it just now: read that one
        throw KeyFileError(
            QStringLiteral("无法写入密钥文件“%1”：%2").arg(pathText, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Reached only when both rounds found the file missing and both times lost the link race with
    // EEXIST.
    throw KeyFileError(QStringLiteral("无法读取密钥文件“%1”。").arg(pathText));
}

// A missing path counts as success; a link or another user's file is refused without change. Group
// and other bits are cleared and wanted's owner bits are added to the existing ones: a 0744 file
// becomes 0700, and a 0755 folder becomes 0700.
bool MakePrivate(const QString& path, bool folder)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT;
    if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    const mode_t wanted = folder ? 0700 : 0600;
    if ((info.st_mode & 077) == 0)
        return true;
    return ::chmod(name.constData(), (info.st_mode & 0700) | (wanted & 0700)) == 0;
}

bool CreatePrivateFile(const QString& path)
{
    // O_EXCL makes an existing file or link a failure; the descriptor closes on return, leaving
    // the new empty file behind.
    FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file.get() >= 0;
}

void WipeEnvironmentVariable(const char* name)
{
    const size_t length = std::strlen(name);
    // Wipes every environ entry that starts with the name directly followed by '=', so FOO leaves
    // FOOBAR untouched and duplicate entries are all wiped. The value bytes are overwritten in
    // place before unsetenv removes the setting.
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
            char* value = *entry + length + 1;
            OPENSSL_cleanse(value, std::strlen(value));
        }
    }
    ::unsetenv(name);
}

// Tries the runtime folder, then a per-uid folder in the temporary folder, then a folder with a
// random suffix. A failure inside the runtime folder is thrown to the caller rather than falling
// back.
QString ConnectionFileFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QString folder = runtime + QStringLiteral("/lanzhou");
        ensurePrivateFolder(folder);
        return folder + u'/';
    }
    // For effective uid 1000 the name is lanzhou-1000 inside QDir::tempPath().
    const QString folder = QDir::tempPath() + QStringLiteral("/lanzhou-") + QString::number(::geteuid());
    try {
        ensurePrivateFolder(folder);
        return folder + u'/';
    } catch (const std::runtime_error&) {
        // Someone else took the usual name in the shared folder: one of this run's own instead.
        static QString own;  // used from the main thread only
        // The random folder is made once and reused by later calls while it still exists, so that
        // one run's launches share it.
        if (own.isEmpty() || !QFileInfo(own).isDir()) {
            QByteArray pattern = QFile::encodeName(folder + QStringLiteral("-XXXXXX"));
            if (::mkdtemp(pattern.data()) == nullptr)
                throw systemError("cannot create", folder);
            own = QFile::decodeName(pattern);
        }
        ensurePrivateFolder(own);
        return own + u'/';
    }
}

QString NewLaunchFolder()
{
    const QString folder = ConnectionFileFolder();
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("launch-XXXXXX"));
    // mkdtemp picks a new unique name on each call, so two launches never share a folder.
    if (::mkdtemp(pattern.data()) == nullptr)  // made 0700
        throw systemError("cannot create a folder in", folder);
    return QFile::decodeName(pattern) + u'/';
}

void RemoveLaunchFolder(const QString& folder)
{
    QDir launch(folder);
    // Only plain, hidden and system files are removed, not subfolders; if anything is left, rmdir
    // fails and the folder stays, with no error reported.
    for (const QString& name : launch.entryList(QDir::Files | QDir::Hidden | QDir::System))
        launch.remove(name);
    QDir().rmdir(folder);
}

void WritePrivateFile(const QString& path, const QByteArray& content)
{
    // Written whole beside the target, then put in its place: a failed write leaves the old file as it
    // was and no part of the new one behind; a link at the target is replaced, never followed.
    const QByteArray name = QFile::encodeName(path);
    // A short name of its own: the target's may already be as long as a name can be.
    QByteArray temporary = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.lanzhou-XXXXXX";
    // The temporary file sits in the target's folder, so rename stays within one filesystem and
    // replaces the target in a single step.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));  // made 0600
    if (file.get() < 0)
        throw systemError("cannot create a file beside", path);
    // fsync before rename puts the content on disk before it becomes visible under the target
    // name.
    if (!writeAll(file.get(), content.constData(), content.size()) || ::fsync(file.get()) != 0 ||
        ::rename(temporary.constData(), name.constData()) != 0) {
        // errno is kept across unlink so that the message names the step that failed.
        const int error = errno;
        ::unlink(temporary.constData());
        errno = error;
        throw systemError("cannot write", path);
    }
}

void WritePrivateFileWith(const QString& path, const std::function<void(const QString& temporary)>& write)
{
    const QByteArray name = QFile::encodeName(path);
    QByteArray temporary = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.lanzhou-XXXXXX";
    {
        // Created and closed at once, so the writer opens it by path. A throw from the writer
        // removes the file and is passed on unchanged.
        const FileDescriptor made(::mkostemp(temporary.data(), O_CLOEXEC));  // made 0600
        if (made.get() < 0)
            throw systemError("cannot create a file beside", path);
    }
    try {
        write(QFile::decodeName(temporary));
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }
    // Reopened without following links, so a link left at the temporary path makes this fail
    // instead of syncing some other file; the descriptor is used only for fsync.
    const FileDescriptor file(::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0 || ::fsync(file.get()) != 0 || ::rename(temporary.constData(), name.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        errno = error;
        throw systemError("cannot write", path);
    }
}

// Returns the first problem found. It checks the folder first, then the data file and its
// -journal, -wal, -shm and .lock siblings in that order; for a dataPath of x.db it checks x.db,
// x.db-journal and so on up to x.db.lock.
QString DataPlaceProblem(const QString& dataPath)
{
    const QString folder = QFileInfo(dataPath).absolutePath();
    struct stat info
    {
    };
    // The folder as the file is reached through it: a folder named by a link is judged by the folder
    // itself.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("无法使用数据文件夹“%1”：%2").arg(folder, errorText());
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("数据文件夹“%1”不是一个文件夹。").arg(folder);
    if (info.st_uid != ::geteuid())
        return QStringLiteral(
                   "数据文件夹“%1”属于另一个用户（%2），程序不会在里面保存服务器：那个用户可以读出或换掉里面的文件。\n"
                   "请用 LANZHOU_DATA_DIR 指定一个属于自己的文件夹。")
            .arg(folder, userName(info.st_uid));
    // Any group or other write bit is refused, with no exception for the sticky bit: a 1777 folder
    // is reported with the permission text 1777, while a 0755 one passes.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("数据文件夹“%1”其他用户也可以写入（权限 "
                              "%2），程序不会在里面保存服务器：别人可以在里面放入或换掉文件。\n"
                              "请执行 chmod go-w \"%1\"，或用 LANZHOU_DATA_DIR 指定一个只有自己可以写入的文件夹。")
            .arg(folder, QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    for (const char* suffix : {"", "-journal", "-wal", "-shm", ".lock"}) {
        const QString file = dataPath + QLatin1StringView(suffix);
        // lstat, so that a link under any of these names is reported rather than judged by its
        // target; a missing name is fine.
        if (::lstat(QFile::encodeName(file).constData(), &info) != 0) {
            if (errno == ENOENT)
                continue;
            return QStringLiteral("无法检查“%1”：%2").arg(file, errorText());
        }
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("“%1”是一个链接，程序不会跟随它。请把它换成文件本身。").arg(file);
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("“%1”不是普通文件，程序不会使用它。").arg(file);
        if (info.st_uid != ::geteuid())
            return QStringLiteral("“%1”属于另一个用户（%2），程序不会使用它：那个用户可以从中读出或改动服务器。\n"
                                  "请确认数据文件夹里的文件都是自己的，删除这个文件后再启动。")
                .arg(file, userName(info.st_uid));
    }
    return {};
}

// Unlike ConnectionFileFolder this has no randomly named fallback, because the folder must be the
// same in every run. The first candidate that can be made or confirmed private is returned,
// without a trailing separator.
QString InstanceFolder()
{
    QStringList candidates;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        candidates << runtime + QStringLiteral("/lanzhou");
    candidates << QDir::tempPath() + QStringLiteral("/lanzhou-") + QString::number(::geteuid());
    // Someone else took the name in the shared temporary folder: a folder under the user's home.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        candidates << cache + QStringLiteral("/lanzhou");
    for (const QString& folder : std::as_const(candidates)) {
        try {
            // Parent folders are made first, so a missing cache location does not end the search.
            QDir().mkpath(QFileInfo(folder).absolutePath());
            ensurePrivateFolder(folder);
            return folder;
        } catch (const std::runtime_error&) {
        }
    }
    return {};
}

}  // namespace Platform

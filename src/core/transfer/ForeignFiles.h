#pragma once
#include "core/transfer/ImportedServer.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

// Other managers' files, read so that their users can bring their servers over. Each reader gives
// every Remote Desktop server it finds with its group, host name, address, port and account; a
// password only where the file keeps it in a form anyone can read back (mRemoteNG's default
// protection, which is public, and RDCMan's clear-text option). Passwords that only the original
// machine can read are left empty, with a note saying so. A file that breaks off or is no such file
// gives an error row at the line where reading stopped, after the servers read up to there.
enum class ImportFormat
{
    Text,       // a provider's delivery text, a CSV file
    RdpFile,    // a Remote Desktop connection file (.rdp)
    RDCMan,     // Remote Desktop Connection Manager (.rdg)
    MRemoteNG,  // mRemoteNG (confCons.xml)
    Remmina,    // a Remmina profile (.remmina)
};

// The kind of a file, by its name's suffix and, for XML and unknown suffixes, by how it begins. A
// file of Base64 alone is taken for mRemoteNG's older form of a whole file enciphered.
ImportFormat DetectFormat(const QString& fileName, QByteArrayView start);

// The work one mRemoteNG file may cost in deriving keys from the password (PBKDF2 iterations, each
// field under a salt of its own): about three seconds on a desktop machine of 2024. Past it the
// remaining passwords are left empty and say why; the servers still come in.
inline constexpr qint64 MRemoteNGKdfBudget = 5'000'000;

// How a reader of a list of another manager is run: where the entries it passes over go, a flag that
// stops it, the characters of the file read so far, and the key derivation it may spend.
struct ForeignReading
{
    PassedOverSink Passed;
    const std::atomic<bool>* Cancel = nullptr;
    std::function<void(qint64 done)> Progress;
    qint64 KdfBudget = MRemoteNGKdfBudget;
};

// A Remote Desktop connection file.
std::vector<ImportedServer> ReadRdpFile(QStringView text, const QString& source);
std::vector<ImportedServer> ReadRDCMan(QIODevice& device, const QString& source, const ForeignReading& reading = {});
// mRemoteNG's confCons.xml, also in its older form of Base64 alone (the whole file enciphered under
// the default password). A cancelled reading gives what was read up to then.
std::vector<ImportedServer> ReadMRemoteNG(QIODevice& device, const QString& source, const ForeignReading& reading = {});
// A Remmina profile, its values unescaped as GLib key files write them (\\ \s \n \t \r); a profile of
// another protocol is passed over.
std::vector<ImportedServer> ReadRemmina(QStringView text, const QString& source, const PassedOverSink& passed = {});

// mRemoteNG's protection of one field: Base64 of salt, nonce, AES-256-GCM cipher text and tag, the
// key derived from the password with PBKDF2-HMAC-SHA1 (the salt is the associated data); or, in
// files older than its version 1.75, Base64 of an initial vector and AES-128-CBC under the MD5 of
// the password. Empty when the text is not such a field or the password is not the one it was made
// with.
std::optional<QString> DecryptMRemoteNGField(QStringView base64, const QString& password, bool gcm, int iterations);
// The password mRemoteNG protects its files with unless the user sets one of their own.
inline constexpr char16_t MRemoteNGDefaultPassword[] = u"mR3m";

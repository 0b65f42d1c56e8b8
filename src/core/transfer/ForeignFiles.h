#pragma once
#include "core/transfer/ImportedServer.h"

#include <QByteArrayView>
#include <QString>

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

// The kind of a file, by its name's suffix and, for XML and unknown suffixes, by how it begins.
ImportFormat DetectFormat(const QString& fileName, QByteArrayView start);

std::vector<ImportedServer> ReadRdpFile(QStringView text, const QString& source);
std::vector<ImportedServer> ReadRDCMan(QIODevice& device, const QString& source);
std::vector<ImportedServer> ReadMRemoteNG(QIODevice& device, const QString& source);
std::vector<ImportedServer> ReadRemmina(QStringView text, const QString& source);

// mRemoteNG's protection of one field: Base64 of salt, nonce, AES-256-GCM cipher text and tag, the
// key derived from the password with PBKDF2-HMAC-SHA1 (the salt is the associated data); or, in
// files older than its version 1.75, Base64 of an initial vector and AES-128-CBC under the MD5 of
// the password. Empty when the text is not such a field or the password is not the one it was made
// with.
std::optional<QString> DecryptMRemoteNGField(QStringView base64, const QString& password, bool gcm, int iterations);
// The password mRemoteNG protects its files with unless the user sets one of their own.
inline constexpr char16_t MRemoteNGDefaultPassword[] = u"mR3m";

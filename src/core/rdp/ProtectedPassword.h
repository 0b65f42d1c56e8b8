#pragma once
#include <QByteArray>
#include <QString>

// The value of a connection file's "password 51:b:" line: the password's UTF-16LE bytes protected
// for the current user, written as upper-case hexadecimal. Only the same user can read it back.
// Empty when the password cannot be protected, so that the client asks for it instead.
QString ProtectPassword(const QString& password);

// Two upper-case hexadecimal digits per byte, high half first, nothing between them. A count of
// zero or less gives the empty text.
QString BytesToHex(const void* bytes, qsizetype count);

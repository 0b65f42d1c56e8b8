#pragma once
#include <QString>

// Whether a TCP connection to host:port can be made within timeoutMs (name lookup not counted).
// The connection is closed at once; nothing is sent or read. Any failure counts as not connected.
bool TcpConnect(const QString& host, quint16 port, int timeoutMs);

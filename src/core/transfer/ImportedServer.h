#pragma once
#include <QString>
#include <QtGlobal>

#include <optional>

// One server as a source gives it, before it is checked: the text of each field as the source
// writes it. A reader that finds something of a server it cannot make sense of (a bad port, a
// date it cannot read, a broken file) sets Error and keeps what it found.
struct ImportedServer
{
    QString Source;  // the file it came from; empty for pasted text
    int Line = 0;    // where it begins in its source, from 1; 0 when the source has no lines
    QString HostName;
    QString Address;  // may carry its port: "1.2.3.4:3389", "[fd00::1]:3390"
    std::optional<int> Port;
    QString Account;
    QString Password;
    std::optional<qint64> Expiry;  // seconds since 1970-01-01 UTC
    QString Remark;
    QString Group;  // the group the source puts it in; empty when it names none
    QString Error;  // why this is no server; empty when it is one
    QString Note;   // said beside a server that is fine, e.g. that its password could not be read
};

// Where an import row comes from, for messages: "第 12 行", "a.rdp 第 3 行", "a.rdp".
QString ImportPlace(const ImportedServer& server);

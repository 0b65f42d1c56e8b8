#pragma once
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Why a password the source holds was left empty.
enum class PasswordLeftEmpty : quint8
{
    No,
    OriginalMachine,  // protected for the user of the machine it was saved on (Windows, a key ring)
    MasterPassword,   // under a master password of the user's own
    Undecryptable,    // it should be readable, but is damaged
    OutOfTime,        // reading it would take more key derivation than one file may take
};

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
    PasswordLeftEmpty Withheld = PasswordLeftEmpty::No;
    // The parts of a line of fields as it was cut, joined by " ┃ ", the password's part masked; empty
    // for rows that came otherwise (blocks of labels, other managers' files).
    QString Split;
    // Set by PrepareServer: the host name was made from the address and the account is the default
    // one, because the source gave none. What a row does not carry never replaces what is stored.
    bool NameMade = false;
    bool AccountMade = false;
};

// Where an import row comes from, for messages: "第 12 行", "a.rdp 第 3 行", "a.rdp".
QString ImportPlace(const ImportedServer& server);

// What a reader passed over: no server, and no error either.
enum class PassedOverKind : quint8
{
    Text,           // a line without any field of a server: a greeting, a note, dashes, a comment
    OtherProtocol,  // a connection of another kind than Remote Desktop (SSH, VNC, a web page)
    NoAddress,      // a connection without an address (a note, a remote-support id)
    Count
};

struct PassedOverItem
{
    QString Source;
    int Line = 0;
    PassedOverKind Kind = PassedOverKind::Text;
    QString Text;  // the line (cut short), or the name of the entry and what it is
};

using PassedOverSink = std::function<void(PassedOverItem&&)>;

#pragma once
#include <QStringList>

#include <cstdio>

// Import and export for scripts, without a window and without a display:
//   lanzhou --import FILE [--import FILE…] [--group NAME] [--source-groups] [--no-update | --keep-duplicates]
//   lanzhou --export FILE [--group NAME] [--with-passwords]
//   lanzhou --backup FILE
// A data folder without a data file gets one, made as the first start makes it. When a startup
// password is set, it is asked for on the terminal without echo, or read from standard input when
// that is no terminal; three tries. One summary line goes to standard output, errors (with their
// lines) to standard error. An export and a backup also run beside a window that has the data file
// open, reading it without writing anything; an import does not. When a team's database is named
// (LANZHOU_DATABASE or the user's settings), import and export work on it instead, and the --team-…
// commands set it up (TeamCommands).
class DataFile;

namespace CommandLine {

// Exit statuses.
enum Status
{
    Done = 0,           // every server went in (duplicates are in already), or the file is written
    InputErrors = 1,    // the import has error rows or no server at all: nothing was stored
    Usage = 2,          // the arguments make no sense
    Failed = 3,         // the data file, the export or the backup file could not be used; nothing was changed
    WrongPassword = 4,  // the startup password was not given
};

// True when the arguments ask for the command line rather than the window.
bool Wanted(int argc, char** argv);

// Runs the command; a QCoreApplication must exist.
int Run(const QStringList& arguments, FILE* in, FILE* out, FILE* err);

// Opens this user's data file for a command (one program at a time, the startup password asked for
// when one is set); Done, or the status to end with after the reason went to `err`. A command that
// only reads may run besideAWindow: when a window has the file, it is opened for reading only.
int OpenDataFile(DataFile& file, FILE* in, FILE* err, bool besideAWindow = false);

// One line of text to a stream, in UTF-8, written out at once.
void PrintLine(FILE* stream, const QString& text);

}  // namespace CommandLine

#pragma once
#include <QString>

// The files installed with the program, found from the program file itself: an installed tree
// works wherever it was put (/usr, /usr/local, a scratch DESTDIR), and a program run from its build
// folder finds the copies the build put beside it.
namespace ProgramFiles {

// The program's folder of shared files, <prefix>/share/lanzhou for <prefix>/bin/lanzhou, when the
// program lies in a bin folder and that folder exists: then the program counts as installed. Empty
// for a program run from its build folder.
QString InstalledDataFolder(const QString& programPath);

// The echo helper program (lanzhou-echo): <prefix>/libexec/lanzhou/ for an installed program, else
// beside the program. The path is given whether or not the file exists.
QString EchoHelper(const QString& programPath);

// The local help page, 3389.html: in help/ of the installed data folder, else in help/ beside the
// program. Empty when there is none.
QString HelpPage(const QString& programPath);

}  // namespace ProgramFiles

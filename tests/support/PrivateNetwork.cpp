/*
 * Re-runs the test program under `unshare -rnm` so that it lives in a user, network and mount
 * namespace of its own, and lets it ask later whether that worked. Two environment variables
 * survive the exec and carry the state: one holds the identity of the namespace the program
 * started in, the other holds why no namespace could be made. Either one being set stops any
 * further attempt. The file also runs command-line tools and writes a wrapper that starts the echo
 * helper with capabilities dropped.
 */
#include "PrivateNetwork.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
const char* const ParentVariable = "LANZHOU_NETNS_PARENT";            // the namespace the program started in
const char* const UnavailableVariable = "LANZHOU_NETNS_UNAVAILABLE";  // why none could be made

// Namespace identity as "device:inode" of /proc/self/ns/net, the same text for every process in
// one namespace; empty when stat fails.
QByteArray currentNamespace()
{
    struct stat info
    {
    };
    if (::stat("/proc/self/ns/net", &info) != 0)
        return {};
    return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino));
}
}  // namespace

void EnterPrivateNetwork(int argc, char** argv)
{
    // Either variable means this is the re-run copy or an earlier attempt already failed, so
    // returning here keeps the program from exec'ing itself again and again.
    if (std::getenv(ParentVariable) || std::getenv(UnavailableVariable))
        return;
    const QByteArray parent = currentNamespace();
    QString error;
    if (parent.isEmpty()) {
        error = QStringLiteral("/proc/self/ns/net cannot be read");
    } else {
        // Tried once first, so that a refusal ends in skipped tests rather than a failing program.
        if (std::system("unshare -rnm true >/dev/null 2>&1") != 0)
            error = QStringLiteral("`unshare -rnm` is refused here (no user namespaces for this user?)");
    }
    if (!error.isEmpty()) {
        ::setenv(UnavailableVariable, error.toLocal8Bit().constData(), 1);
        return;
    }
    // readlink does not end the text with a NUL, so one byte is kept free for it.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ::setenv(UnavailableVariable, "/proc/self/exe cannot be read", 1);
        return;
    }
    self[length] = '\0';
    ::setenv(ParentVariable, parent.constData(), 1);
    // The "--" stops the test's own arguments from being read as unshare options. execvp returns
    // only when it fails; the program then goes on outside, with the parent mark withdrawn and a
    // reason recorded.
    std::vector<std::string> words{"unshare", "-rnm", "--", self};
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    ::execvp("unshare", arguments.data());
    ::unsetenv(ParentVariable);
    ::setenv(UnavailableVariable, "unshare could not be started", 1);
}

bool InPrivateNetwork()
{
    const char* parent = std::getenv(ParentVariable);
    // Being inside takes a recorded parent, no recorded failure, and a current namespace that
    // differs from the parent.
    return parent && !std::getenv(UnavailableVariable) && currentNamespace() != QByteArray(parent);
}

QString PrivateNetworkUnavailableReason()
{
    if (InPrivateNetwork())
        return {};
    if (const char* why = std::getenv(UnavailableVariable))
        return QString::fromLocal8Bit(why);
    return QStringLiteral("the program does not run in a network namespace of its own");
}

bool RunTool(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    // Gives the tool 10 seconds; a timeout, a crash or a nonzero exit all count as failure, with
    // output and Qt's error text joined into *error.
    const bool ok = tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (!ok && error)
        *error = program + u' ' + arguments.join(u' ') + QStringLiteral(": ") +
                 QString::fromLocal8Bit(tool.readAll()).trimmed() + u' ' + tool.errorString();
    return ok;
}

QString EchoHelperWithoutCapability(const QString& folder, const QString& helper)
{
    const QString path = QDir(folder).filePath(QStringLiteral("lanzhou-echo"));
    QFile script(path);
    // The script drops inheritable and ambient capabilities and removes net_raw from the bounding
    // set, then execs the helper, its path in single quotes, passing all arguments on.
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The helper is started with an empty environment: the script names every program in full.
    script.write("#!/bin/sh\nexec /usr/bin/setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-net_raw '" +
                 QFile::encodeName(helper) + "' \"$@\"\n");
    script.close();
    // Owner may read and run it only; an empty path when the permissions cannot be set.
    return script.setPermissions(QFile::ReadOwner | QFile::ExeOwner) ? path : QString();
}

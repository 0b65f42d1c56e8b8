#include "core/rdp/RdpClient.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Not handed to the client: the key that reads the stored passwords, and the team database's
// connection and password, stay with this program.
constexpr QByteArrayView PrivateSettings[] = {"LANZHOU_CIPHER_KEY=", "LANZHOU_DATABASE=", "PGPASSWORD="};

bool isPrivate(QByteArrayView entry)
{
    return std::any_of(std::begin(PrivateSettings), std::end(PrivateSettings),
                       [&](QByteArrayView setting) { return entry.startsWith(setting); });
}

std::runtime_error failure(const char* what, int error)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Runs in the child between fork and exec: only calls that are safe there.
[[noreturn]] void becomeClient(const char* path, char* const* argv, char* const* envp, int input, int output,
                               int errors, int report)
{
    ::setsid();  // its own session: no signal of this program's terminal reaches it
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);  // writing to an error output nobody reads must not end it
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Copied above the standard descriptors first, so that none is lost to another's dup2 when this
    // program was started with some of them closed.
    const int in = ::fcntl(input, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int out = ::fcntl(output, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = ::fcntl(errors, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0) {
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
        ::_exit(127);
    }
    // Every other descriptor of this program closes on exec (the report pipe already does).
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        const long last = ::sysconf(_SC_OPEN_MAX);
        for (int fd = STDERR_FILENO + 1; fd < (last > 0 && last < 65536 ? last : 65536); ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(path, argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

RdpClientProcess::RdpClientProcess(const QString& program, const QStringList& arguments, QByteArray& Input,
                                   QObject* parent)
    : QObject(parent)
{
    std::vector<QByteArray> words;
    words.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!isPrivate(QByteArrayView(*entry)))
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    int input[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int report[2] = {-1, -1};
    int output = -1;
    const auto closeAll = [&] {
        for (int* fd : {&input[0], &input[1], &errors[0], &errors[1], &report[0], &report[1], &output})
            closeQuietly(*fd);
    };
    // The input fits the pipe, so it is written in full before the client exists: nothing can
    // block on it, and no write ever meets a closed pipe.
    if (Input.size() > 4096) {
        OPENSSL_cleanse(Input.data(), size_t(Input.size()));
        throw std::runtime_error("client input too long");
    }
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0 ||
        (output = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) {
        const int error = errno;
        closeAll();
        OPENSSL_cleanse(Input.data(), size_t(Input.size()));
        throw failure("cannot prepare the client", error);
    }
    const ssize_t given = Input.isEmpty() ? 0 : ::write(input[1], Input.constData(), size_t(Input.size()));
    OPENSSL_cleanse(Input.data(), size_t(Input.size()));
    closeQuietly(input[1]);
    if (given != Input.size()) {
        closeAll();
        throw std::runtime_error("cannot hand the password to the client");
    }

    const pid_t child = ::fork();
    if (child == 0)
        becomeClient(argv[0], argv.data(), envp.data(), input[0], output, errors[1], report[1]);
    const int forkError = errno;
    closeQuietly(input[0]);
    closeQuietly(output);
    closeQuietly(errors[1]);
    closeQuietly(report[1]);
    if (child < 0) {
        closeAll();
        throw failure("cannot start the client", forkError);
    }
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    closeQuietly(report[0]);
    if (got == ssize_t(sizeof execError)) {
        closeAll();
        ::waitpid(child, nullptr, 0);
        throw failure("cannot run the client", execError);
    }

    pid_ = child;
    running_.start();
    errors_ = errors[0];
    ::fcntl(errors_, F_SETFL, ::fcntl(errors_, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(qintptr(errors_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &RdpClientProcess::readErrors);
}

RdpClientProcess::~RdpClientProcess()
{
    delete notifier_;
    closeQuietly(errors_);
}

void RdpClientProcess::readErrors()
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(errors_, chunk, sizeof chunk);
        if (got > 0) {
            certificateChanged_.Feed(QByteArrayView(chunk, got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break;  // end of the output: the client is ending
    }
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    closeQuietly(errors_);
    reap();
}

void RdpClientProcess::reap()
{
    int status = 0;
    const pid_t ended = ::waitpid(pid_t(pid_), &status, WNOHANG);
    if (ended == 0) {
        // The output closed before the process went; look again shortly.
        QTimer::singleShot(200, this, &RdpClientProcess::reap);
        return;
    }
    ClientEnd end;
    if (ended == pid_t(pid_)) {
        if (WIFEXITED(status))
            end.ExitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            end.Signal = WTERMSIG(status);
    }
    end.CertificateChanged = certificateChanged_.Seen() && end.ExitCode != 0;
    end.RanMs = running_.elapsed();
    ended_ = true;
    emit Finished(end);
}

// The main window's launcher and its quick-connect panel.
#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/dialogs/ServerEditorDialog.h"
#include "ui/widgets/PasswordEdit.h"
#include "core/text/TextRoutines.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"
#include "platform/Platform.h"
#include "core/rdp/Delay.h"
#include "core/rdp/RdpClient.h"
#include "core/rdp/ProtectedPassword.h"
#include "core/rdp/ConnectionFile.h"
#include "core/monitor/PortCheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QStringEncoder>
#include <QStyle>
#include <QTimer>

#include <stdexcept>

namespace {

const QString QuickConnectName = QStringLiteral("临时登陆");

// Ends a command that opens several sessions after the user was told why none can open.
class LaunchAbandoned : public std::runtime_error
{
public:
    LaunchAbandoned() : std::runtime_error("launch abandoned") {}
};

// The server as a message names it.
QString serverName(const QString& IP, const QString& Port, const QString& HostName)
{
    const QString address = JoinHostPort(IP, Port);
    return HostName == QuickConnectName ? address : QStringLiteral("%1（%2）").arg(HostName, address);
}

QString withoutBlanks(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
    return text;
}

}  // namespace

void TForm1::afterLaunches(std::function<void()> work)
{
    pendingAfterLaunch_.push_back(std::move(work));
    if (launching_ == 0)
        QTimer::singleShot(0, this, [this] { runAfterLaunches(); });
}

void TForm1::beginLaunch()
{
    ++launching_;
}

void TForm1::endLaunch()
{
    if (--launching_ == 0 && !pendingAfterLaunch_.empty())
        QTimer::singleShot(0, this, [this] { runAfterLaunches(); });
}

void TForm1::runAfterLaunches()
{
    if (launching_ > 0)
        return;  // the launch that is under way runs them when it ends
    std::vector<std::function<void()>> work;
    work.swap(pendingAfterLaunch_);
    for (const auto& item : work)
        item();
}

void TForm1::ConnectRDP(const QString& IP, const QString& Port, const QString& Account, const QString& PWD,
                        const QString& HostName, int RunMode, int Mode, const QString& ServerID)
{
    beginLaunch();
    const auto launched = qScopeGuard([this] { endLaunch(); });
#ifndef Q_OS_WIN
    const QString program = FindRdpClient(RdpClientProgram());
    if (program.isEmpty()) {
        ShowMessage(QStringLiteral("找不到远程桌面客户端“%1”，无法连接。\n请先安装 FreeRDP 客户端："
                                   "sudo apt-get install freerdp2-x11")
                        .arg(RdpClientProgram()));
        throw LaunchAbandoned();
    }
#endif

    TRdpFileOptions options;
    options.Maximized = ComboBox1->currentIndex() == ComboBox1->count() - 1;
    options.Resolution = ComboBox1->currentText();
    if (const QScreen* display = screen()) {
        options.ScreenWidth = display->geometry().width();
        options.ScreenHeight = display->geometry().height();
        options.TaskbarHeight = display->geometry().height() - display->availableGeometry().height();
    }
    options.CaptionHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    options.Waring = Setup.Waring;
    options.LocalDisk = CheckBox1->isChecked();
    options.ShowWallpaper = CheckBox2->isChecked();
    options.FullScreen = CheckBox3->isChecked();

    // Whatever stops the launch before the client runs is told, naming the server and the reason.
    const auto refuse = [&](const QString& reason) {
        ShowError(QStringLiteral("无法连接服务器 %1：%2").arg(serverName(IP, Port, HostName), reason));
        throw LaunchAbandoned();
    };
    const bool decrypted = Mode != 1 && !PWD.isEmpty();
    QString password;
    try {
        password = decrypted ? DataModule2->DecryptPWD(PWD, ServerID) : PWD;
    } catch (const std::exception& e) {
        refuse(QStringLiteral("保存的密码无法读取（%1），请在“修改(F3)”里重新输入密码。")
                   .arg(QString::fromUtf8(e.what())));
    }
    const auto wipe = qScopeGuard([&] {
        if (decrypted)
            password.fill(u'\0');  // this copy is ours alone; a typed password stays with its field
    });
    if (password.toUtf8().size() > RdpFile::MaxClientPasswordBytes)
        refuse(QStringLiteral("密码太长，远程桌面客户端最多接收 %1 字节（约 %2 个汉字）。")
                   .arg(RdpFile::MaxClientPasswordBytes)
                   .arg(RdpFile::MaxClientPasswordBytes / 3));
    const QStringList lines = RdpFile::Lines(options, IP, Port, Account, ProtectPWD(password));
    // A folder of its own for every launch: two launches within the half second never share a file.
    QString folder;
    QString path;
    try {
        folder = Platform::NewLaunchFolder();
        path = folder + RdpFile::FileName(HostName);
        Platform::WritePrivateFile(path, RdpFile::Encode(lines));
    } catch (const std::exception& e) {
        if (!folder.isEmpty())
            Platform::RemoveLaunchFolder(folder);
        refuse(QStringLiteral("无法写入连接文件（%1）。").arg(QString::fromLocal8Bit(e.what())));
    }

    QString batch;
    try {
#ifdef Q_OS_WIN
        const QString parameters = RdpFile::ClientParameters(Setup.LoginMode, path);
        if (RunMode == 1) {
            Platform::ShellOpen(QStringLiteral("mstsc.exe"), parameters, true);
        } else {
            batch = QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral(".Bat");
            QFile file(batch);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(RdpFile::Encode(RdpFile::BatchLines(parameters))) < 0)
                throw std::runtime_error("cannot write the batch file");
            file.close();
            Platform::ShellOpen(batch, {}, false);
        }
#else
        Q_UNUSED(RunMode);
        // The session window is titled with the server's name, so that several can be told apart.
        const QString title = HostName == QuickConnectName ? QuickConnectName + u' ' + IP : HostName;
        const QStringList arguments = RdpFile::ClientArguments(Setup.LoginMode, path, title);
        // Encoded straight into one buffer, which the client process wipes once it is handed over.
        QByteArray input;
        if (!arguments.isEmpty()) {
            QStringEncoder encoder(QStringConverter::Utf8);
            input.resize(encoder.requiredSpace(password.size()) + 1);
            char* end = encoder.appendToBuffer(input.data(), password);
            *end++ = '\n';
            input.truncate(end - input.constData());
        }
        // Kept to connect again should the server's certificate have changed: enciphered only, and bound
        // to no server (the empty ID), as it belongs to this launch alone.
        const QString stored = DataModule2->EncryptPWD(password, QString());
        auto* client = new TRdpClientProcess(program, arguments, input, this);
        connect(client, &TRdpClientProcess::Finished, this,
                [this, client, IP, Port, Account, stored, HostName](const TClientEnd& end) {
                    client->deleteLater();
                    // Told only once no launch is under way: a question or a message would otherwise
                    // hold a connection file on disk for as long as it is open.
                    afterLaunches(
                        [=, this] { Guarded([&] { clientFinished(IP, Port, Account, stored, HostName, end); }); });
                });
#endif
    } catch (const std::exception& e) {
        // Nothing started: the file that would carry the password goes at once.
        Platform::RemoveLaunchFolder(folder);
        refuse(QStringLiteral("无法启动远程桌面客户端（%1）。").arg(QString::fromLocal8Bit(e.what())));
    }

    QCoreApplication::processEvents();
    Delay(500);
    if (!batch.isEmpty() && QFile::exists(batch))
        QFile::remove(batch);
    Platform::RemoveLaunchFolder(folder);
}

void TForm1::clientFinished(const QString& IP, const QString& Port, const QString& Account, const QString& storedPWD,
                            const QString& HostName, const TClientEnd& end)
{
    if (ending_ || closeQueried_)
        return;
    const TSessionOutcome outcome = SessionOutcomeOf(end);
    if (outcome == TSessionOutcome::Closed)
        return;
    if (outcome == TSessionOutcome::CertificateChanged) {
        certificateChanged(IP, Port, Account, storedPWD, HostName);
        return;
    }
    const QString server = JoinHostPort(IP, Port);
    // The other sessions of the same command fail alike: told once.
    if (failureReports_.contains(server))
        return;
    failureReports_.insert(server);
    if (outcome != TSessionOutcome::ConnectionDropped) {
        reportFailedSession(IP, Port, HostName, end, false);
        return;
    }
    // The client cannot tell a closed port from a logon the server broke off: the port can.
    auto* check =
        new TPortCheck(UnbracketedAddress(IP), quint16(ParseInt32(Port).value_or(3389)), PortCheckWaitMs, this);
    connect(check, &TPortCheck::Checked, this, [=, this](bool answers) {
        check->deleteLater();
        Guarded([&] { reportFailedSession(IP, Port, HostName, end, answers); });
    });
}

void TForm1::reportFailedSession(const QString& IP, const QString& Port, const QString& HostName, const TClientEnd& end,
                                 bool portAnswers)
{
    const QString server = JoinHostPort(IP, Port);
    // Sessions of the same command that failed alike and are told meanwhile are left out.
    const auto told =
        qScopeGuard([&] { QTimer::singleShot(0, this, [this, server] { failureReports_.remove(server); }); });
    if (ending_ || closeQueried_)
        return;
    const QString reason = SessionFailureText(SessionOutcomeOf(end), end, Port, portAnswers);
    qCWarning(lcRdp) << "session to" << server << "failed: exit" << end.ExitCode << "signal" << end.Signal << "after"
                     << end.RanMs << "ms";
    ShowError(QStringLiteral("无法连接服务器 %1：\n%2").arg(serverName(IP, Port, HostName), reason));
}

void TForm1::certificateChanged(const QString& IP, const QString& Port, const QString& Account,
                                const QString& storedPWD, const QString& HostName)
{
    const QString server = JoinHostPort(IP, Port);
    if (certificateQuestions_.contains(server))
        return;
    // The other sessions of the same command fail alike while the question is open: asked once.
    certificateQuestions_.insert(server);
    const auto answered = qScopeGuard([&] { certificateQuestions_.remove(server); });
    if (ShowConfirmation(QStringLiteral("服务器 %1 出示的证书与上次连接时记住的不同，连接已被拒绝。\n"
                                        "这可能是有人冒充该服务器；如果确知它的证书已更换（例如重装了系统），"
                                        "请点击“确定”信任新证书并重新连接。")
                             .arg(serverName(IP, Port, HostName)),
                         QStringLiteral("服务器证书已改变"),
                         TMessageService::StyleOkCancelWarning) != TMessageService::IDOK)
        return;
    if (!ForgetServerCertificate(IP, Port)) {
        ShowError(QStringLiteral("无法更新远程桌面客户端记住的证书，请检查 ~/.config/freerdp/known_hosts2 的权限。"));
        return;
    }
    ConnectRDP(IP, Port, Account, storedPWD, HostName, 1, 0);
}

QList<qint64> TForm1::RunningClients() const
{
    QList<qint64> result;
    for (const TRdpClientProcess* client : findChildren<TRdpClientProcess*>(Qt::FindDirectChildrenOnly)) {
        if (!client->Ended())
            result.append(client->Pid());
    }
    return result;
}

void TForm1::Button7Click()
{
    const struct
    {
        QLineEdit* Field;
        QString Text;
        const char16_t* Notice;
    } checks[] = {{Edit1, Edit1->text(), u"IP地址不可为空！"},
                  {Edit2, Edit2->text(), u"账号不可为空！"},
                  {Edit3, Edit3->Text(), u"登录密码不可为空！"}};
    for (const auto& check : checks) {
        if (IsBlankText(check.Text)) {
            ShowMessage(QString::fromUtf16(check.Notice));
            check.Field->setFocus();
            return;
        }
    }
    // An address may bring its port, also after the full-width colon of a Chinese input method.
    std::optional<int> port;
    const QString address = SplitHostPort(withoutBlanks(Edit1->text()), port);
    if (port && (*port < RzSpinEdit1->minimum() || *port > RzSpinEdit1->maximum())) {
        ShowMessage(TForm3::PortNotice);
        Edit1->setFocus();
        return;
    }
    const bool strayTail = !port && address.size() + 1 < withoutBlanks(Edit1->text()).size();
    if (strayTail || !IsServerAddress(address)) {
        ShowMessage(TForm3::AddressNotice);
        Edit1->setFocus();
        return;
    }
    Edit1->setText(address);
    if (port)
        RzSpinEdit1->setValue(*port);
    ConnectRDP(address, RzSpinEdit1->text(), Edit2->text(), withoutBlanks(Edit3->Text()), QuickConnectName, 1, 1);
}

void TForm1::Button8Click()
{
    Edit2->setText(QStringLiteral("Administrator"));
}

void TForm1::Button9Click()
{
    RzSpinEdit1->setValue(3389);
}

void TForm1::Edit1KeyPress(QChar& Key)
{
    if (Key == u' ')
        Key = QChar();
}

void TForm1::Edit3KeyPress(QChar& Key)
{
    if (Key == u' ')
        Key = QChar();
}

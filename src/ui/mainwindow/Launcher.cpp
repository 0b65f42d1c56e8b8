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

#include <stdexcept>

namespace {

const QString QuickConnectName = QStringLiteral("临时登陆");

// Ends a command that opens several sessions after the user was told why none can open.
class LaunchAbandoned : public std::runtime_error
{
public:
    LaunchAbandoned() : std::runtime_error("launch abandoned") {}
};

QString withoutBlanks(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
    return text;
}

}  // namespace

void TForm1::ConnectRDP(const QString& IP, const QString& Port, const QString& Account, const QString& PWD,
                        const QString& HostName, int RunMode, int Mode)
{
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

    const bool decrypted = Mode != 1 && !PWD.isEmpty();
    QString password = decrypted ? DataModule2->DecryptPWD(PWD) : PWD;
    const auto wipe = qScopeGuard([&] {
        if (decrypted)
            password.fill(u'\0');  // this copy is ours alone; a typed password stays with its field
    });
    const QStringList lines = RdpFile::Lines(options, IP, Port, Account, ProtectPWD(password));
    const QString path = Platform::ConnectionFileFolder() + RdpFile::FileName(HostName);
    Platform::WritePrivateFile(path, RdpFile::Encode(lines));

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
        const QStringList arguments = RdpFile::ClientArguments(Setup.LoginMode, path);
        // Encoded straight into one buffer, which the client process wipes once it is handed over.
        QByteArray input;
        if (!arguments.isEmpty()) {
            QStringEncoder encoder(QStringConverter::Utf8);
            input.resize(encoder.requiredSpace(password.size()) + 1);
            char* end = encoder.appendToBuffer(input.data(), password);
            *end++ = '\n';
            input.truncate(end - input.constData());
        }
        // Kept to connect again should the server's certificate have changed: as stored text only.
        const QString stored = Mode == 1 ? DataModule2->EncryptPWD(PWD) : PWD;
        auto* client = new TRdpClientProcess(program, arguments, input, this);
        connect(client, &TRdpClientProcess::Finished, this,
                [this, client, IP, Port, Account, stored, HostName](int exitCode, bool certificateChanged) {
                    client->deleteLater();
                    Guarded([&] { clientFinished(IP, Port, Account, stored, HostName, exitCode, certificateChanged); });
                });
#endif
    } catch (...) {
        // Nothing started: the file that would carry the password goes at once.
        QFile::remove(path);
        throw;
    }

    QCoreApplication::processEvents();
    Delay(500);
    if (!batch.isEmpty() && QFile::exists(batch))
        QFile::remove(batch);
    if (QFile::exists(path))
        QFile::remove(path);
}

void TForm1::clientFinished(const QString& IP, const QString& Port, const QString& Account, const QString& storedPWD,
                            const QString& HostName, int, bool certificateChanged)
{
    const QString server = IP + u':' + Port;
    if (!certificateChanged || ending_ || closeQueried_ || certificateQuestions_.contains(server))
        return;
    // The other sessions of the same command fail alike while the question is open: asked once.
    certificateQuestions_.insert(server);
    const auto answered = qScopeGuard([&] { certificateQuestions_.remove(server); });
    const QString name = HostName == QuickConnectName ? server : QStringLiteral("%1（%2）").arg(HostName, server);
    if (ShowConfirmation(QStringLiteral("服务器 %1 出示的证书与上次连接时记住的不同，连接已被拒绝。\n"
                                        "这可能是有人冒充该服务器；如果确知它的证书已更换（例如重装了系统），"
                                        "请点击“确定”信任新证书并重新连接。")
                             .arg(name),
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

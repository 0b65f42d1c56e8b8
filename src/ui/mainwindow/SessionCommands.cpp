// The main window's sessions: connecting to the selected server, the quick-connect panel, and what
// the end of a session tells the user.
#include "core/cipher/PasswordVault.h"
#include "core/data/DataFile.h"
#include "core/monitor/PortCheck.h"
#include "core/rdp/SessionLauncher.h"
#include "core/servers/ServerService.h"
#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/OptionsPanel.h"
#include "ui/mainwindow/QuickConnectPanel.h"

#include <QScopeGuard>
#include <QScreen>
#include <QStyle>

// Builds one session request from the data file's settings and the window's current screen. The
// taskbar height is the full screen height minus the available height; for example, 1080 − 1040
// gives 40. When the window has no screen, the size fields keep what RdpFile::OptionsFor set.
SessionRequest MainWindow::requestFor(const QString& address, const QString& port, const QString& account,
                                      const QString& hostName) const
{
    SessionRequest request;
    request.Address = address;
    request.Port = port;
    request.Account = account;
    request.HostName = hostName;
    request.Options = RdpFile::OptionsFor(file_->Settings());
    if (const QScreen* display = screen()) {
        request.Options.ScreenWidth = display->geometry().width();
        request.Options.ScreenHeight = display->geometry().height();
        request.Options.TaskbarHeight = display->geometry().height() - display->availableGeometry().height();
    }
    request.Options.CaptionHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    request.LoginMode = file_->Settings().LoginMode;
    return request;
}

// Returns false on any LaunchError so that callers stop starting further sessions. A NoClient
// error shows its reason alone; other kinds are prefixed with the server's name.
bool MainWindow::launch(SessionRequest& request)
{
    // A new command is told of its own failures; the sessions of one command that fail alike, once.
    failureReports_.remove(JoinHostPort(request.Address, request.Port));
    try {
        launcher_->Launch(request);
        return true;
    } catch (const LaunchError& e) {
        if (e.kind() == LaunchError::NoClient)
            ShowMessage(e.reason());
        else
            ShowError(QStringLiteral("无法连接服务器 %1：%2").arg(SessionLauncher::ServerName(request), e.reason()));
        return false;
    }
}

// Starts options_->SessionCount() sessions for each selected server. An empty selection, or a
// single server with no address, only shows a message.
void MainWindow::connectSelected()
{
    // Copied first: the list may change while the sessions start.
    const QList<ServerRecord> selected = SelectedServers();
    if (selected.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要连接的服务器！"));
        return;
    }
    const int count = options_->SessionCount();
    if (selected.size() == 1) {
        const ServerRecord& server = selected.front();
        if (server.Address.isEmpty()) {
            ShowMessage(QStringLiteral("请选择一个需要连接的服务器！"));
            return;
        }
        connectTo(server, count);
        return;
    }
    // Several servers, "多开界面：" sessions each: many windows at once are asked about first.
    const qsizetype sessions = selected.size() * count;
    if (sessions > SessionsWithoutQuestion &&
        ShowConfirmation(QStringLiteral("将为选中的 %1 台服务器各打开 %2 个远程桌面会话，共 %3 个窗口。是否继续？")
                             .arg(selected.size())
                             .arg(count)
                             .arg(sessions),
                         QStringLiteral("岚舟服务器管理"),
                         MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2) !=
            MessageService::IDOK)
        return;
    for (const ServerRecord& server : selected) {
        // Checked before each server because earlier dialogs or launches let the window begin
        // closing.
        if (ending_ || closeQueried_)
            return;
        // Servers with no address are skipped silently. connectTo returns false only when a launch
        // failed, so a bad port or an unreadable password stops just that server.
        if (!server.Address.isEmpty() && !connectTo(server, count))
            return;  // the client cannot start: the others would fail alike
    }
}

// Returns true after telling the user about a bad port or password, so callers go on to the next
// server. It returns false only when launch failed.
bool MainWindow::connectTo(const ServerRecord& server, int count)
{
    if (!server.PortNumber || *server.PortNumber < 1 || *server.PortNumber > 65535) {
        ShowMessage(QStringLiteral("服务器“%1”的端口“%2”不是有效的端口号，请先用“修改(F3)”改正。")
                        .arg(server.HostName, server.Port));
        return true;
    }
    // Each session gets a fresh request, and the password is read anew each time.
    for (int i = 0; i < count && !ending_ && !closeQueried_; ++i) {  // a closed window starts no more
        SessionRequest request = requestFor(server.Address, server.Port, server.Account, server.HostName);
        request.ServerID = server.ID;
        request.Count = count;
        try {
            request.Password = servers_->password(server.ID);
        } catch (const std::exception& e) {
            ShowError(QStringLiteral("无法连接服务器 %1：保存的密码无法读取（%2），请在“修改(F3)”里重新输入密码。")
                          .arg(SessionLauncher::ServerName(request), QString::fromUtf8(e.what())));
            // The remaining sessions of this server are not tried, since the same password would
            // fail again.
            return true;
        }
        if (!launch(request))
            return false;  // the others would fail alike
    }
    return true;
}

void MainWindow::quickConnect()
{
    QuickConnectPanel::Entry entry;
    if (!quickConnect_->Take(entry))
        return;
    SessionRequest request = requestFor(entry.Address, entry.Port, entry.Account, SessionLauncher::QuickConnectName);
    request.Password = entry.Password;
    // The entry's copy of the password is overwritten once it has been moved into the request.
    entry.Password.fill(u'\0');
    launch(request);
}

// A normal close says nothing, and a changed certificate leads to a question. Any other failure is
// reported once per host:port, until launch clears that mark for a new command.
void MainWindow::sessionEnded(const SessionEnd& end)
{
    if (ending_ || closeQueried_)
        return;
    const SessionOutcome outcome = SessionOutcomeOf(end.End);
    if (outcome == SessionOutcome::Closed)
        return;
    if (outcome == SessionOutcome::CertificateChanged) {
        certificateChanged(end);
        return;
    }
    const QString server = JoinHostPort(end.Request.Address, end.Request.Port);
    // The other sessions of the same command fail alike: told once.
    if (failureReports_.contains(server))
        return;
    failureReports_.insert(server);
    // Only a dropped connection needs the port check. Every other failure is reported at once,
    // with portAnswers false.
    if (outcome != SessionOutcome::ConnectionDropped) {
        reportFailedSession(end, false);
        return;
    }
    // The client cannot tell a closed port from a logon the server broke off: the port can.
    auto* check = new PortCheck(UnbracketedAddress(end.Request.Address),
                                quint16(ParseInt32(end.Request.Port).value_or(3389)), PortCheckWaitMs, this);
    connect(check, &PortCheck::Checked, this, [=, this](bool answers) {
        // The check object is released from its own signal through deleteLater, not deleted in
        // place.
        check->deleteLater();
        Guarded([&] { reportFailedSession(end, answers); });
    });
}

void MainWindow::reportFailedSession(const SessionEnd& end, bool portAnswers)
{
    const QString server = JoinHostPort(end.Request.Address, end.Request.Port);
    // Checked again here because the port check's answer may arrive after the window started
    // closing.
    if (ending_ || closeQueried_)
        return;
    const QString reason = SessionFailureText(SessionOutcomeOf(end.End), end.End, end.Request.Port, portAnswers);
    qCWarning(lcRdp) << "session to" << server << "failed: exit" << end.End.ExitCode << "signal" << end.End.Signal
                     << "after" << end.End.RanMs << "ms";
    ShowError(QStringLiteral("无法连接服务器 %1：\n%2").arg(SessionLauncher::ServerName(end.Request), reason));
}

void MainWindow::certificateChanged(const SessionEnd& end)
{
    const QString server = JoinHostPort(end.Request.Address, end.Request.Port);
    if (certificateQuestions_.contains(server))
        return;
    // The other sessions of the same command fail alike while the question is open: asked once.
    certificateQuestions_.insert(server);
    // The guard clears the mark on every return path, so a later certificate change asks again.
    const auto answered = qScopeGuard([&] { certificateQuestions_.remove(server); });
    if (ShowConfirmation(QStringLiteral("服务器 %1 出示的证书与上次连接时记住的不同，连接已被拒绝。\n"
                                        "这可能是有人冒充该服务器；如果确知它的证书已更换（例如重装了系统），"
                                        "请点击“确定”信任新证书并重新连接。")
                             .arg(SessionLauncher::ServerName(end.Request)),
                         QStringLiteral("服务器证书已改变"),
                         MessageService::StyleOkCancelWarning) != MessageService::IDOK)
        return;
    // If the remembered certificate cannot be forgotten, no relaunch is tried; it would be refused
    // the same way.
    if (!ForgetServerCertificate(end.Request.Address, end.Request.Port)) {
        ShowError(QStringLiteral("无法更新远程桌面客户端记住的证书，请检查 ~/.config/freerdp/known_hosts2 的权限。"));
        return;
    }
    try {
        // Relaunches from the ended session's own record, so its original request is reused.
        launcher_->LaunchAgain(end);
    } catch (const LaunchError& e) {
        ShowError(QStringLiteral("无法连接服务器 %1：%2").arg(SessionLauncher::ServerName(end.Request), e.reason()));
    }
}

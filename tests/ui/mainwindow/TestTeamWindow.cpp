// The main window on a team's list in a real PostgreSQL cluster that the test starts itself: the list
// in use at start (and the data file for one run when the team cannot be reached), another client's
// changes on show with the selection and the scroll position kept, a stale change refused with the
// server shown fresh, the cluster restarted under the open window, the "团队数据库" dialog (test and
// save, a password in the text never shown) and the "成员" dialog (administrators only, fingerprints
// checked before a grant, the servers a removed member knew).
//
// The cluster runs as the package's "postgres" user, which a private user namespace cannot map: this
// program runs outside one, and every server it lists (and so probes) is on 127.0.3.x.
#include "support/MainWindowFixture.h"
#include "support/ModalDialogs.h"
#include "support/PgCluster.h"
#include "support/ScopedVariable.h"

#include "core/servers/PgServerService.h"
#include "core/team/TeamKeys.h"
#include "core/team/TeamSettings.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString LoginSecret = u"alice-login-secret"_s;
constexpr int ServerCount = 60;

ReportGrid* serverList(MainWindow& form)
{
    return control<ReportGrid>(form, u"serverList"_s);
}

// The servers on show, in the order they are listed.
struct ShownServers
{
    ServerListProxy* list;
    int ServerCount() const { return list->rowCount(); }
    const ServerRecord& Server(int row) const { return list->Server(row); }
    int RowOf(const QString& id) const { return list->ListRow(list->Model()->RowOf(id)); }
};

ShownServers onShow(MainWindow& form)
{
    return {qobject_cast<ServerListProxy*>(serverList(form)->model())};
}

QStringList groupNames(MainWindow& form)
{
    auto* groups = control<ReportGrid>(form, u"groupList"_s);
    QStringList names;
    for (int row = ViewRows; row < groups->RowCount(); ++row)
        names << groups->Model()->Cell(col(GroupColumn::Name), row);
    return names;
}

QString statusText(MainWindow& form)
{
    return control<StatusBar>(form, u"statusBar"_s)->PanelText(2);
}

QString selectedId(MainWindow& form)
{
    const QList<ServerRecord> selected = form.SelectedServers();
    return selected.isEmpty() ? QString() : selected.front().ID;
}

// Whether the group menu offers this item once it has opened.
bool menuOffers(MainWindow& form, const QString& item)
{
    auto* menu = control<QMenu>(form, u"groupMenu"_s);
    QTimer::singleShot(0, menu, &QMenu::close);
    menu->exec(form.mapToGlobal(QPoint(20, 40)));
    return control<QAction>(form, item)->isVisible();
}

QStringList column(QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

NewServer server(const QString& group, int n, const QString& password)
{
    NewServer made;
    made.Server.HostName = u"机房-%1"_s.arg(n, 2, 10, QChar(u'0'));
    made.Server.Address = u"127.0.3.%1"_s.arg(n + 1);
    made.Server.SetPort(u"3389"_s);
    made.Server.Account = u"Administrator"_s;
    made.Server.SetEndDate(QString::number(Now + 30 * 86400));
    made.Server.GroupName = group;
    made.Password = password;
    return made;
}

}  // namespace

class TestTeamWindow : public QObject
{
    Q_OBJECT

private:
    // A client of the team's list as another program would be: its own role and key.
    std::unique_ptr<PgServerService> client(const QString& role)
    {
        auto service = std::make_unique<PgServerService>(cluster_.local(role, u"team"_s), key(role));
        service->open();
        return service;
    }
    // The window's member key is this user's, in the configuration folder; the others' are the test's.
    MemberKey key(const QString& role)
    {
        if (role == u"alice")
            return MemberKey::FromFile(TeamSettings::MemberKeyPath());
        return MemberKey::FromFile(keys_.filePath(role + u".key"_s));
    }
    // A window started with the team's list named in the user's settings (none: the data file).
    std::unique_ptr<MainWindow> start(const QString& connection)
    {
        TeamSettings::SetConnectionString(connection);
        auto form = fixture_->start();
        return form;
    }
    // The window on the team's list as alice, the group of many servers on show.
    std::unique_ptr<MainWindow> startOnTeam()
    {
        auto form = start(cluster_.local(u"alice"_s, u"team"_s));
        const int row = int(groupNames(*form).indexOf(u"运维"_s));
        if (row >= 0)
            MainWindowFixture::clickGroup(*form, row);
        return form;
    }

    PgCluster cluster_;
    QTemporaryDir config_;
    QTemporaryDir keys_;
    std::unique_ptr<ScopedVariable> configHome_;
    std::unique_ptr<MainWindowFixture> fixture_;
    QStringList ids_;          // the servers of "运维", in stored order
    QStringList passwordIds_;  // those of them with a password
    QString aliceGroups_;      // how many groups alice sees, as psql counts them

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnTheTeamList();
    void teamUnreachableAtStart_data();
    void teamUnreachableAtStart();
    void anotherClientsChangesShow();
    void staleChangeShownFresh();
    void clusterRestartedUnderTheWindow();
    void testConnection_data();
    void testConnection();
    void saveConnection();
    void membersOnlyForAdministrators();
    void addAndRemoveMembers();
};

void TestTeamWindow::initTestCase()
{
    QVERIFY(config_.isValid() && keys_.isValid());
    // The settings and the member key of this run are the test's, whoever runs it.
    configHome_ = std::make_unique<ScopedVariable>("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    QVERIFY2(cluster_.start(), qPrintable(cluster_.error()));
    cluster_.admin(u"CREATE ROLE alice LOGIN PASSWORD '%1'"_s.arg(LoginSecret));
    for (const QString& role : {u"bob"_s, u"carol"_s, u"dave"_s})
        cluster_.admin(u"CREATE ROLE %1 LOGIN"_s.arg(role));
    cluster_.admin(u"CREATE DATABASE team OWNER alice"_s);
    cluster_.admin(u"CREATE DATABASE blank OWNER alice"_s);
    cluster_.admin(u"REVOKE CONNECT ON DATABASE team FROM PUBLIC"_s);
    cluster_.admin(u"GRANT CONNECT ON DATABASE team TO alice, bob, carol"_s);
    {
        PgServerService alice(cluster_.local(u"alice"_s, u"team"_s), key(u"alice"_s));
        alice.open(false);
        QCOMPARE(alice.initialise(), 0);
    }
    for (const QString& role : {u"bob"_s, u"carol"_s})
        client(role)->join();

    auto alice = client(u"alice"_s);
    alice->addGroup(u"运维"_s);
    alice->addGroup(u"备用"_s);
    ServerBatch batch;
    for (int n = 0; n < ServerCount; ++n)
        batch.Add.append(server(u"运维"_s, n, n % 20 == 3 ? u"Pa55-%1"_s.arg(n) : QString()));
    ids_ = alice->apply(batch).Added;
    for (int n = 0; n < ServerCount; ++n) {
        if (!batch.Add[n].Password.isEmpty())
            passwordIds_.append(ids_[n]);
    }
    alice->addServer(server(u"备用"_s, 70, QString()));
    alice->grant(u"bob"_s, u"运维"_s, MemberKey::Fingerprint(key(u"bob"_s).PublicKey()));
    aliceGroups_ = cluster_.psql(u"alice"_s, u"team"_s, u"SELECT count(*) FROM lanzhou.groups"_s);
    QCOMPARE(aliceGroups_, u"2"_s);
}

void TestTeamWindow::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
}

void TestTeamWindow::cleanup()
{
    fixture_.reset();
    TeamSettings::SetConnectionString(QString());
}

void TestTeamWindow::startsOnTheTeamList()
{
    auto form = start(cluster_.local(u"alice"_s, u"team"_s));
    QCOMPARE(form->windowTitle(), u"岚舟服务器管理 — 团队：team"_s);
    // The team's groups, as row-level security shows them to alice, and the first one's servers.
    const QStringList groups =
        cluster_.psql(u"alice"_s, u"team"_s, u"SELECT name FROM lanzhou.groups ORDER BY length(id), id"_s).split(u'\n');
    QCOMPARE(groupNames(*form), groups);
    QCOMPARE(form->GroupOnShow(), groups.first());
    QCOMPARE(onShow(*form).ServerCount(), ServerCount);
    QCOMPARE(onShow(*form).Server(0).ID, ids_.first());
    QVERIFY(form->Servers().storeName().startsWith(u"团队数据库"_s));
    QCOMPARE(statusText(*form), MainWindow::PromotionText);
    QVERIFY(fixture_->dialogs.Confirmations.isEmpty());
    // The clock's second does not put the data file's title back.
    QSignalSpy tick(control<QTimer>(*form, u"clockTimer"_s), &QTimer::timeout);
    QVERIFY(tick.wait(5000));
    QCOMPARE(form->windowTitle(), u"岚舟服务器管理 — 团队：team"_s);

    // The same settings for the next run: the team's list again, and never the data file's groups.
    form = fixture_->restart(form);
    QCOMPARE(groupNames(*form), groups);
}

void TestTeamWindow::teamUnreachableAtStart_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("the data file for this run") << int(MessageService::IDOK) << true;
    QTest::newRow("the program ends") << int(MessageService::IDCANCEL) << false;
}

void TestTeamWindow::teamUnreachableAtStart()
{
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    fixture_->dialogs.Answers = {answer};
    auto form = start(u"host=%1 port=1 user=alice dbname=team"_s.arg(cluster_.socketFolder()));
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    const QString asked = fixture_->dialogs.Confirmations.first().Text;
    QVERIFY2(asked.startsWith(u"无法使用团队数据库：连接不上团队数据库服务器"_s), qPrintable(asked));
    QVERIFY(asked.contains(u"这次使用本地数据文件"_s));
    QCOMPARE(form->Ending(), !goesOn);
    QCOMPARE(form->isVisible(), goesOn);
    if (!goesOn)
        return;
    QCOMPARE(form->windowTitle(), MainWindow::Caption);
    QCOMPARE(form->Servers().storeName(), u"本地数据文件"_s);
    QCOMPARE(groupNames(*form), QStringList{u"默认分组"_s});
    // The setting stays for the next run.
    QCOMPARE(TeamSettings::ConnectionString(), u"host=%1 port=1 user=alice dbname=team"_s.arg(cluster_.socketFolder()));
}

void TestTeamWindow::anotherClientsChangesShow()
{
    auto form = startOnTeam();
    auto bob = client(u"bob"_s);
    ReportGrid* list = serverList(*form);
    QScrollBar* scroll = list->verticalScrollBar();
    list->SetSelectedRow(45);
    QVERIFY2(scroll->value() > 0, "the list is long enough to scroll");
    const int scrolled = scroll->value();
    const QString selected = ids_[45];
    QCOMPARE(selectedId(*form), selected);
    auto* remark = control<QPlainTextEdit>(*form, u"remark"_s);

    // A change of the selected server: its row and its remark, nothing else moves.
    ServerPatch patch;
    patch.ID = selected;
    patch.Remark = u"bob 换了硬盘"_s;
    bob->changeServer(patch);
    QTRY_COMPARE(onShow(*form).Server(45).Remark, u"bob 换了硬盘"_s);
    QCOMPARE(remark->toPlainText(), u"bob 换了硬盘"_s);
    QCOMPARE(selectedId(*form), selected);
    QCOMPARE(scroll->value(), scrolled);

    // A new server comes last; a deleted one goes; the selected server stays selected.
    const QString added = bob->addServer(server(u"运维"_s, 61, QString()));
    QTRY_COMPARE(onShow(*form).ServerCount(), ServerCount + 1);
    QCOMPARE(onShow(*form).Server(ServerCount).ID, added);
    QCOMPARE(selectedId(*form), selected);
    QCOMPARE(scroll->value(), scrolled);
    bob->deleteServers({added});
    QTRY_COMPARE(onShow(*form).ServerCount(), ServerCount);
    QCOMPARE(onShow(*form).RowOf(added), -1);
    QCOMPARE(selectedId(*form), selected);

    // A new order is read anew: the selected server and the part of the list in view stay.
    QStringList order = ids_;
    order.swapItemsAt(0, 1);
    bob->reorder(u"运维"_s, order);
    QTRY_COMPARE(onShow(*form).Server(0).ID, ids_[1]);
    QCOMPARE(selectedId(*form), selected);
    QCOMPARE(scroll->value(), scrolled);
    bob->reorder(u"运维"_s, ids_);
    QTRY_COMPARE(onShow(*form).Server(0).ID, ids_[0]);

    // A change of membership elsewhere may change anything: the list is read anew, as it was.
    QSignalSpy everything(&form->Servers(), &ServerService::serversChanged);
    auto alice = client(u"alice"_s);
    alice->grant(u"carol"_s, u"备用"_s);
    QTRY_VERIFY(std::any_of(everything.cbegin(), everything.cend(),
                            [](const QList<QVariant>& s) { return s.at(0).value<ServerChanges>().Everything; }));
    QCOMPARE(onShow(*form).ServerCount(), ServerCount);
    QCOMPARE(selectedId(*form), selected);
    QCOMPARE(scroll->value(), scrolled);
    alice->revoke(u"carol"_s, u"备用"_s);
}

void TestTeamWindow::staleChangeShownFresh()
{
    auto form = startOnTeam();
    auto bob = client(u"bob"_s);
    // A server with a password, which the editor keeps without showing it.
    const QString id = ids_[23];
    QVERIFY(passwordIds_.contains(id));
    serverList(*form)->SetSelectedRow(23);
    QString noticeInside;
    QString remarkAfter;
    QString hostAfter;
    const bool opened = inModal([&] { control<QAction>(*form, u"changeAction"_s)->trigger(); },
                                [&](QDialog& editor) {
                                    // bob changes the server while alice has it open.
                                    ServerPatch patch;
                                    patch.ID = id;
                                    patch.Remark = u"bob 先改了"_s;
                                    bob->changeServer(patch);
                                    control<QLineEdit>(editor, u"hostNameEdit"_s)->setText(u"alice 的名字"_s);
                                    control<QPushButton>(editor, u"actionButton"_s)->click();
                                    noticeInside = fixture_->dialogs.Notices.value(0);
                                    remarkAfter = control<QPlainTextEdit>(editor, u"remarkEdit"_s)->toPlainText();
                                    hostAfter = control<QLineEdit>(editor, u"hostNameEdit"_s)->text();
                                });
    QVERIFY(opened);
    QCOMPARE(noticeInside, u"这台服务器刚被 bob 修改过，已显示最新内容"_s);
    // The editor and the list show the server as bob left it; nothing of alice's was stored over it.
    QCOMPARE(remarkAfter, u"bob 先改了"_s);
    QCOMPARE(hostAfter, u"机房-23"_s);
    const int row = onShow(*form).RowOf(id);
    QCOMPARE(onShow(*form).Server(row).Remark, u"bob 先改了"_s);
    QCOMPARE(onShow(*form).Server(row).HostName, u"机房-23"_s);
    QCOMPARE(
        cluster_.admin(u"SELECT host_name || '|' || remark FROM lanzhou.servers WHERE id = '%1'"_s.arg(id), u"team"_s),
        u"机房-23|bob 先改了"_s);

    // Changed again with the server now on show, alice's change goes in.
    fixture_->dialogs.Notices.clear();
    QVERIFY(inModal([&] { control<QAction>(*form, u"changeAction"_s)->trigger(); },
                    [&](QDialog& editor) {
                        control<QLineEdit>(editor, u"hostNameEdit"_s)->setText(u"alice 的名字"_s);
                        control<QPushButton>(editor, u"actionButton"_s)->click();
                    }));
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    QCOMPARE(bob->serversById({id}).value(0).HostName, u"alice 的名字"_s);
    QCOMPARE(bob->serversById({id}).value(0).Remark, u"bob 先改了"_s);
    ServerPatch back;
    back.ID = id;
    back.HostName = u"机房-23"_s;
    back.Remark = QString();
    bob->changeServer(back);
}

void TestTeamWindow::clusterRestartedUnderTheWindow()
{
    auto form = startOnTeam();
    serverList(*form)->SetSelectedRow(30);
    const QString selected = ids_[30];
    QVERIFY(cluster_.restart());
    // Changed while the window had not yet heard of the restart: it learns of it only by reading anew.
    auto bob = client(u"bob"_s);
    ServerPatch patch;
    patch.ID = ids_[31];
    patch.Remark = u"重启时改的"_s;
    bob->changeServer(patch);

    QTRY_COMPARE(statusText(*form), PgServerService::ConnectionLostText());
    // The list stays on show meanwhile, and changes are refused with the same words.
    QCOMPARE(onShow(*form).ServerCount(), ServerCount);
    QString refused;
    try {
        form->Servers().changeServer(patch);
    } catch (const ServiceError& e) {
        refused = e.message();
    }
    QCOMPARE(refused, PgServerService::ConnectionLostText());

    // Back by itself: the text goes, and the list is read anew with the selection kept.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(*form), MainWindow::PromotionText, 20000);
    QTRY_COMPARE(onShow(*form).Server(31).Remark, u"重启时改的"_s);
    QCOMPARE(selectedId(*form), selected);
    QCOMPARE(form->windowTitle(), u"岚舟服务器管理 — 团队：team"_s);
    patch.Remark = QString();
    bob->changeServer(patch);
}

void TestTeamWindow::testConnection_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("pgpass");  // the password file's password for alice over TCP
    QTest::addColumn<QString>("said");    // a regular expression the whole answer matches

    const QString trusted = u"sslmode=verify-full sslrootcert='%1'"_s.arg(cluster_.caCertificate());
    const QString version = cluster_.admin(u"SELECT current_setting('server_version_num')"_s);
    const QString success = u"^连接成功：服务器 %1\\.%2，%3 个分组可见$"_s.arg(version.toInt() / 10000)
                                .arg(version.toInt() % 10000)
                                .arg(aliceGroups_);
    QTest::newRow("local socket") << cluster_.local(u"alice"_s, u"team"_s) << QString() << success;
    QTest::newRow("TLS, password from the password file")
        << cluster_.tcp(u"alice"_s, u"team"_s, trusted) << LoginSecret << success;
    QTest::newRow("TLS, password in the text")
        << cluster_.tcp(u"alice"_s, u"team"_s, trusted + u" password='%1'"_s.arg(LoginSecret)) << QString() << success;
    QTest::newRow("host: nothing on the port") << u"host=127.0.0.1 port=1 user=alice dbname=team connect_timeout=5"_s
                                               << QString() << u"^连接不上团队数据库服务器 .*"_s;
    QTest::newRow("login: wrong password")
        << cluster_.tcp(u"alice"_s, u"team"_s, trusted) << u"not-it"_s << u"^团队数据库 .* 拒绝了登录：.*"_s;
    QTest::newRow("TLS: an authority that signed nothing here")
        << cluster_.tcp(u"alice"_s, u"team"_s,
                        u"sslmode=verify-full sslrootcert='%1'"_s.arg(cluster_.otherCaCertificate()))
        << LoginSecret << u"^与团队数据库 .* 的加密连接（TLS）没有建立：.*"_s;
    QTest::newRow("permission: no right to connect")
        << cluster_.local(u"dave"_s, u"team"_s) << QString() << u"^团队数据库 .* 不允许这个用户连接：.*"_s;
    QTest::newRow("a database without the team's tables")
        << cluster_.local(u"alice"_s, u"blank"_s) << QString() << u"^团队数据库 .* 还没有设置：.*--team-init$"_s;
    QTest::newRow("a text libpq cannot read")
        << u"host='%1 dbname=team"_s.arg(LoginSecret) << QString() << u"^连接设置无法识别，请检查写法：.*"_s;
}

void TestTeamWindow::testConnection()
{
    QFETCH(QString, connection);
    QFETCH(QString, pgpass);
    QFETCH(QString, said);
    QTemporaryDir folder;
    const QString passFile = folder.filePath(u"pgpass"_s);
    QFile file(passFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(u"localhost:%1:*:alice:%2\n"_s.arg(cluster_.port()).arg(pgpass).toUtf8());
    file.close();
    QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
    const ScopedVariable passwords("PGPASSFILE", QFile::encodeName(passFile));

    auto form = start(QString());
    QString result;
    QString fingerprint;
    auto* actions = control<QComboBox>(*form, u"groupActions"_s);
    const bool opened = inModal([&] { actions->setCurrentIndex(actions->findText(u"团队数据库…"_s)); },
                                [&](QDialog& dialog) {
                                    QCOMPARE(dialog.windowTitle(), u"团队数据库"_s);
                                    control<QLineEdit>(dialog, u"connectionEdit"_s)->setText(connection);
                                    control<QPushButton>(dialog, u"testButton"_s)->click();
                                    result = control<QLabel>(dialog, u"resultLabel"_s)->text();
                                    fingerprint = control<QLabel>(dialog, u"fingerprintLabel"_s)->text();
                                });
    QVERIFY(opened);
    QCOMPARE(actions->currentIndex(), 0);
    QVERIFY2(QRegularExpression(said).match(result).hasMatch(), qPrintable(result));
    QVERIFY(!result.contains(LoginSecret));
    if (result.startsWith(u"连接成功"_s))
        QCOMPARE(fingerprint, u"你的公钥指纹：%1"_s.arg(MemberKey::Fingerprint(key(u"alice"_s).PublicKey())));
    else
        QCOMPARE(fingerprint, QString());
    // Testing stores nothing and changes no list.
    QCOMPARE(TeamSettings::ConnectionString(), QString());
    QCOMPARE(form->windowTitle(), MainWindow::Caption);
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
}

void TestTeamWindow::saveConnection()
{
    const QString trusted = u"sslmode=verify-full sslrootcert='%1'"_s.arg(cluster_.caCertificate());
    const QString withPassword = cluster_.tcp(u"alice"_s, u"team"_s, trusted + u" password='%1'"_s.arg(LoginSecret));
    auto form = start(QString());
    QCOMPARE(form->windowTitle(), MainWindow::Caption);
    const auto inDialog = [&](const std::function<void(QDialog&)>& inside) {
        QVERIFY(inModal([&] { control<QAction>(*form, u"teamDatabaseItem"_s)->trigger(); }, inside));
    };
    const auto save = [&](const QString& text) {
        inDialog([&](QDialog& dialog) {
            control<QLineEdit>(dialog, u"connectionEdit"_s)->setText(text);
            control<QPushButton>(dialog, u"saveButton"_s)->click();
        });
    };

    // Saved: the window goes over to the team's list at once, and says so with this user's fingerprint.
    save(withPassword);
    QCOMPARE(TeamSettings::ConnectionString(), withPassword);
    QCOMPARE(form->windowTitle(), u"岚舟服务器管理 — 团队：team"_s);
    QCOMPARE(groupNames(*form), (QStringList{u"运维"_s, u"备用"_s}));
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    QVERIFY2(fixture_->dialogs.Notices.first().startsWith(u"已保存：使用团队数据库 team 里的服务器列表。"_s),
             qPrintable(fixture_->dialogs.Notices.first()));
    QVERIFY(fixture_->dialogs.Notices.first().contains(MemberKey::Fingerprint(key(u"alice"_s).PublicKey())));
    QVERIFY(!fixture_->dialogs.Notices.first().contains(LoginSecret));

    // Opened again, the password in the stored text is not shown; saved as shown, it is kept.
    QString shown;
    inDialog([&](QDialog& dialog) {
        shown = control<QLineEdit>(dialog, u"connectionEdit"_s)->text();
        control<QPushButton>(dialog, u"saveButton"_s)->click();
    });
    QVERIFY2(!shown.contains(LoginSecret), qPrintable(shown));
    QVERIFY2(shown.contains(u"password='********'"_s), qPrintable(shown));
    QVERIFY(shown.contains(u"dbname='team'"_s));
    QVERIFY(TeamSettings::ConnectionString().contains(u"password='%1'"_s.arg(LoginSecret)));
    QCOMPARE(form->windowTitle(), u"岚舟服务器管理 — 团队：team"_s);
    QCOMPARE(groupNames(*form), (QStringList{u"运维"_s, u"备用"_s}));

    // A text that cannot be reached now is kept for the next start; the list in use stays.
    fixture_->dialogs.Notices.clear();
    const QString nowhere = u"host=127.0.0.1 port=1 user=alice dbname=team connect_timeout=5"_s;
    save(nowhere);
    QCOMPARE(TeamSettings::ConnectionString(), nowhere);
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    QVERIFY2(fixture_->dialogs.Notices.first().startsWith(u"设置已保存，但现在无法使用团队数据库：连接不上"_s),
             qPrintable(fixture_->dialogs.Notices.first()));
    QCOMPARE(form->windowTitle(), u"岚舟服务器管理 — 团队：team"_s);

    // The empty text: back to the data file.
    fixture_->dialogs.Notices.clear();
    save(QString());
    QCOMPARE(TeamSettings::ConnectionString(), QString());
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"已保存：使用本地数据文件里的服务器列表。"_s});
    QCOMPARE(form->windowTitle(), MainWindow::Caption);
    QCOMPARE(groupNames(*form), QStringList{u"默认分组"_s});
    QCOMPARE(onShow(*form).ServerCount(), 0);

    // LANZHOU_DATABASE names the list: the setting is kept, and the user is told it does not apply.
    fixture_->dialogs.Notices.clear();
    {
        const ScopedVariable variable(TeamSettings::DatabaseVariable, cluster_.local(u"bob"_s, u"team"_s).toUtf8());
        inDialog([&](QDialog& dialog) {
            QVERIFY(control<QLabel>(dialog, u"sourceLabel"_s)->text().contains(u"LANZHOU_DATABASE"_s));
            // The field edits the saved setting (none now), never the variable's text: saving it as
            // shown would write the variable's password into the settings file.
            QCOMPARE(control<QLineEdit>(dialog, u"connectionEdit"_s)->text(), QString());
            control<QLineEdit>(dialog, u"connectionEdit"_s)->setText(cluster_.local(u"alice"_s, u"team"_s));
            control<QPushButton>(dialog, u"saveButton"_s)->click();
            QVERIFY(dialog.isVisible());
        });
    }
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    QVERIFY(fixture_->dialogs.Notices.first().contains(u"环境变量 LANZHOU_DATABASE"_s));
    QCOMPARE(TeamSettings::ConnectionString(), cluster_.local(u"alice"_s, u"team"_s));
    QCOMPARE(form->windowTitle(), MainWindow::Caption);
}

void TestTeamWindow::membersOnlyForAdministrators()
{
    // A window with no team and a member who administers nothing are not offered "成员…".
    {
        auto form = start(QString());
        QVERIFY(!menuOffers(*form, u"membersItem"_s));
        QVERIFY(menuOffers(*form, u"teamDatabaseItem"_s));
    }
    fixture_.reset();  // the next one's data folder and message boxes are not undone by this one's end
    fixture_ = std::make_unique<MainWindowFixture>();
    {
        auto form = start(cluster_.local(u"bob"_s, u"team"_s));
        QCOMPARE(groupNames(*form), QStringList{u"运维"_s});
        QVERIFY(!menuOffers(*form, u"membersItem"_s));
    }
    fixture_.reset();
    fixture_ = std::make_unique<MainWindowFixture>();
    auto form = start(cluster_.local(u"alice"_s, u"team"_s));
    QVERIFY(menuOffers(*form, u"membersItem"_s));
}

void TestTeamWindow::addAndRemoveMembers()
{
    auto form = startOnTeam();
    QCOMPARE(form->GroupOnShow(), u"运维"_s);
    const QString carolPrint = MemberKey::Fingerprint(key(u"carol"_s).PublicKey());
    const auto groupRoles = [&] {
        return cluster_
            .admin(u"SELECT string_agg(gm.role, ',' ORDER BY gm.role) FROM lanzhou.group_members gm "
                   "JOIN lanzhou.groups g ON g.id = gm.group_id WHERE g.name = '运维'"_s,
                   u"team"_s)
            .split(u',');
    };
    const auto inDialog = [&](const std::function<void(QDialog&)>& inside) {
        QVERIFY(inModal([&] { control<QAction>(*form, u"membersItem"_s)->trigger(); }, inside));
    };
    const auto add = [&](QDialog& dialog, const QString& role, const QString& fingerprint) {
        control<QComboBox>(dialog, u"roleChoice"_s)->setCurrentText(role);
        control<QLineEdit>(dialog, u"fingerprintEdit"_s)->setText(fingerprint);
        control<QPushButton>(dialog, u"addMemberButton"_s)->click();
    };

    inDialog([&](QDialog& dialog) {
        auto* inGroup = control<QTableWidget>(dialog, u"groupMembers"_s);
        auto* inTeam = control<QTableWidget>(dialog, u"teamMembers"_s);
        // Each with the fingerprint of the key in their own key file.
        QCOMPARE(column(inGroup, 0), (QStringList{u"alice"_s, u"bob"_s}));
        QCOMPARE(column(inGroup, 1), (QStringList{MemberKey::Fingerprint(key(u"alice"_s).PublicKey()),
                                                  MemberKey::Fingerprint(key(u"bob"_s).PublicKey())}));
        QCOMPARE(column(inGroup, 2), (QStringList{u"管理员"_s, QString()}));
        QCOMPARE(column(inTeam, 0), (QStringList{u"alice"_s, u"bob"_s, u"carol"_s}));
        QCOMPARE(column(inTeam, 1).last(), carolPrint);
        // Only carol may still be added.
        auto* roles = control<QComboBox>(dialog, u"roleChoice"_s);
        QCOMPARE(roles->count(), 1);
        QCOMPARE(roles->itemText(0), u"carol"_s);

        // A fingerprint that is not that of carol's published key: refused, nothing granted.
        add(dialog, u"carol"_s, u"0000 1111 2222 3333 4444 5555 6666 7777"_s);
        QCOMPARE(fixture_->dialogs.Notices.size(), 1);
        QVERIFY2(fixture_->dialogs.Notices.last().contains(u"与给出的 0000 1111 2222 3333 4444 5555 6666 7777 不符"_s),
                 qPrintable(fixture_->dialogs.Notices.last()));
        QVERIFY(fixture_->dialogs.Notices.last().contains(carolPrint));
        QCOMPARE(inGroup->rowCount(), 2);
        // None at all: asked for.
        add(dialog, u"carol"_s, QString());
        QVERIFY(fixture_->dialogs.Notices.last().startsWith(u"请填写 carol 告诉你的公钥指纹"_s));
        QCOMPARE(groupRoles(), (QStringList{u"alice"_s, u"bob"_s}));

        // The right one, as people type it.
        add(dialog, u"carol"_s, carolPrint.toUpper().replace(u' ', u':'));
        QCOMPARE(fixture_->dialogs.Notices.last(), u"已把分组“运维”授权给 carol（公钥指纹已核对）"_s);
        QCOMPARE(column(inGroup, 0), (QStringList{u"alice"_s, u"bob"_s, u"carol"_s}));
        QCOMPARE(roles->count(), 0);
    });
    QCOMPARE(groupRoles(), (QStringList{u"alice"_s, u"bob"_s, u"carol"_s}));
    QCOMPARE(client(u"carol"_s)->password(passwordIds_.first()), u"Pa55-3"_s);

    // Removed: the group's key is replaced, and the servers whose passwords carol knew are named.
    fixture_->dialogs.Notices.clear();
    fixture_->dialogs.Answers = {MessageService::IDOK};
    inDialog([&](QDialog& dialog) {
        auto* inGroup = control<QTableWidget>(dialog, u"groupMembers"_s);
        inGroup->setCurrentCell(int(column(inGroup, 0).indexOf(u"carol"_s)), 0);
        control<QPushButton>(dialog, u"removeMemberButton"_s)->click();
        QCOMPARE(column(inGroup, 0), (QStringList{u"alice"_s, u"bob"_s}));
    });
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    QCOMPARE(fixture_->dialogs.Confirmations.first().Style,
             MessageService::StyleOkCancelWarning | MessageService::StyleDefaultButton2);
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    const QStringList lines = fixture_->dialogs.Notices.first().split(u'\n');
    QCOMPARE(lines.value(0), u"已把 carol 移出分组“运维”：分组密钥已更换，密码已重新加密。"_s);
    QCOMPARE(lines.value(1),
             u"carol 知道下面 %1 台服务器的密码，请到服务器上修改这些密码："_s.arg(passwordIds_.size()));
    QStringList named;
    for (const QString& id : passwordIds_) {
        const int n = int(ids_.indexOf(id));
        named << u"机房-%1（127.0.3.%2:3389）"_s.arg(n, 2, 10, QChar(u'0')).arg(n + 1);
    }
    QCOMPARE(lines.mid(2), named);
    QCOMPARE(groupRoles(), (QStringList{u"alice"_s, u"bob"_s}));
    QCOMPARE(client(u"carol"_s)->servers(u"运维"_s).Rows.size(), 0);
}

QTEST_MAIN(TestTeamWindow)
#include "TestTeamWindow.moc"

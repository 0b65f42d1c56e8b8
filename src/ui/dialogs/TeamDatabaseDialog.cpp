/*
 * Builds the team-database dialog. It shows the saved connection text with its password masked,
 * tests a typed connection by opening the team database once, and saves the text to the user's
 * settings. stored_ is read once, in the constructor, and connection() uses it to put a hidden
 * password back into the typed text; test() and save() both work on that result. unreadable() only
 * checks that TeamSettings can parse the text. After a successful save that is not overridden by
 * the environment variable, saved_ and savedConnection_ are set for the caller to read.
 */
#include "ui/dialogs/TeamDatabaseDialog.h"

#include "core/servers/PgServerService.h"
#include "core/team/TeamSettings.h"
#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/MessageBoxes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

TeamDatabaseDialog::TeamDatabaseDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      stored_(TeamSettings::SavedConnectionString()), connectionEdit_(new QLineEdit(this)),
      sourceLabel_(new QLabel(this)), resultLabel_(new QLabel(this)), fingerprintLabel_(new QLabel(this)),
      testButton_(new QPushButton(QStringLiteral("测试连接"), this)),
      saveButton_(new QPushButton(QStringLiteral("保存"), this)),
      closeButton_(new QPushButton(QStringLiteral("取消"), this))
{
    setObjectName(QStringLiteral("teamDatabaseDialog"));
    setWindowTitle(QStringLiteral("团队数据库"));
    setModal(true);
    setFont(Application::FormFont());

    auto* intro = new QLabel(QStringLiteral("团队成员共用的服务器列表，放在一个 PostgreSQL 数据库里。连接写法同 libpq："
                                            "postgresql://用户@主机/数据库，或 host=主机 dbname=数据库 user=用户。"
                                            "密码最好放在 ~/.pgpass 里。留空并保存，则使用本地数据文件。"),
                             this);
    intro->setWordWrap(true);
    connectionEdit_->setObjectName(QStringLiteral("connectionEdit"));
    connectionEdit_->setClearButtonEnabled(true);
    connectionEdit_->setPlaceholderText(QStringLiteral("（本地数据文件）"));
    // The field shows the stored connection through WithoutPassword, so a password in it never
    // appears; connection() later restores it from stored_.
    connectionEdit_->setText(TeamSettings::WithoutPassword(stored_));
    sourceLabel_->setObjectName(QStringLiteral("sourceLabel"));
    sourceLabel_->setWordWrap(true);
    // When the environment variable is set, its precedence is stated; otherwise the label is
    // hidden so it takes no room.
    if (!qEnvironmentVariableIsEmpty(TeamSettings::DatabaseVariable))
        sourceLabel_->setText(QStringLiteral("现在由环境变量 %1 指定，它优先于这里保存的设置。")
                                  .arg(QLatin1StringView(TeamSettings::DatabaseVariable)));
    else
        sourceLabel_->hide();
    resultLabel_->setObjectName(QStringLiteral("resultLabel"));
    resultLabel_->setWordWrap(true);
    // The result and the fingerprint can be selected with the mouse, so they can be copied and
    // passed on.
    resultLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fingerprintLabel_->setObjectName(QStringLiteral("fingerprintLabel"));
    fingerprintLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testButton_->setObjectName(QStringLiteral("testButton"));
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    // Enter saves.
    saveButton_->setDefault(true);
    closeButton_->setObjectName(QStringLiteral("closeButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(testButton_);
    buttons->addStretch(1);
    buttons->addWidget(saveButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(new QLabel(QStringLiteral("团队数据库："), this));
    layout->addWidget(connectionEdit_);
    layout->addWidget(sourceLabel_);
    layout->addWidget(resultLabel_);
    layout->addWidget(fingerprintLabel_);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(testButton_, &QPushButton::clicked, this, [this] { Guarded([this] { test(); }); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { Guarded([this] { save(); }); });
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    // What was said of another text no longer holds.
    connect(connectionEdit_, &QLineEdit::textEdited, this, [this] {
        resultLabel_->clear();
        fingerprintLabel_->clear();
    });
}

void TeamDatabaseDialog::showEvent(QShowEvent* event)
{
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    QDialog::showEvent(event);
}

QString TeamDatabaseDialog::connection() const
{
    // Surrounding blanks are dropped before the stored password is put back, so a text of only
    // spaces counts as empty, meaning the local data file.
    return TeamSettings::WithStoredPassword(connectionEdit_->text().trimmed(), stored_);
}

QString TeamDatabaseDialog::unreadable(const QString& connection)
{
    try {
        // Its result is unused: only whether it throws TeamSettingsError matters here.
        TeamSettings::EffectiveConnection(connection);
    } catch (const TeamSettingsError&) {
        // libpq's own reason may quote a piece of the text, which may be a password: not shown.
        return QStringLiteral("连接设置无法识别，请检查写法：postgresql://用户@主机:端口/数据库，"
                              "或 host=主机 port=端口 dbname=数据库 user=用户（值里有空格时用单引号括起来）");
    }
    return {};
}

void TeamDatabaseDialog::test()
{
    // Cleared first, so an early return or a failed connection never leaves an earlier result
    // showing.
    resultLabel_->clear();
    fingerprintLabel_->clear();
    const QString text = connection();
    if (text.isEmpty()) {
        resultLabel_->setText(QStringLiteral("没有填写团队数据库：保存后使用本地数据文件"));
        return;
    }
    if (const QString problem = unreadable(text); !problem.isEmpty()) {
        resultLabel_->setText(problem);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);  // a server that does not answer takes up to 10 s
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    try {
        // A failure to read the member key or to open the database ends in one of the two catches,
        // with its message shown in the result label; other exception types are not caught here.
        PgServerService team(text, MemberKey::FromFile(TeamSettings::MemberKeyPath()));
        team.open();
        resultLabel_->setText(team.connectionSummary());
        fingerprintLabel_->setText(QStringLiteral("你的公钥指纹：%1").arg(team.fingerprint()));
    } catch (const ServiceError& e) {
        resultLabel_->setText(e.message());
    } catch (const TeamKeyError& e) {
        resultLabel_->setText(e.message());
    }
}

void TeamDatabaseDialog::save()
{
    const QString text = connection();
    // An empty text skips the readability check because it stands for the local data file.
    if (!text.isEmpty()) {
        if (const QString problem = unreadable(text); !problem.isEmpty()) {
            ShowMessage(problem);
            connectionEdit_->setFocus();
            return;
        }
    }
    // If the setting cannot be written, the dialog stays open and saved_ stays false.
    if (!TeamSettings::SetConnectionString(text)) {
        ShowError(QStringLiteral("设置没有保存：无法写入 %1").arg(TeamSettings::SettingsPath()));
        return;
    }
    // The setting is written, but the dialog stays open and saved_ stays false, so the caller
    // keeps the list the variable selects.
    if (!qEnvironmentVariableIsEmpty(TeamSettings::DatabaseVariable)) {
        ShowMessage(QStringLiteral("设置已保存，但环境变量 %1 指定了团队数据库，它优先于这个设置：现在的列表不变。"
                                   "要使用这里的设置，请去掉这个环境变量后重新启动程序。")
                        .arg(QLatin1StringView(TeamSettings::DatabaseVariable)));
        return;
    }
    saved_ = true;
    savedConnection_ = text;
    accept();
}

#include "core/datamodule/DataModule.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/StatusBar.h"
#include "core/text/TextRoutines.h"
#include "core/data/DataFileLocation.h"
#include "ui/widgets/RowImages.h"
#include "core/data/IdGenerator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QRadioButton>
#include <QTimer>

const QString TDataModule2::PromotionText = QStringLiteral("岚舟服务器管理 · 双击服务器即可打开远程桌面");

TDataModule2::TDataModule2(TForm1& form)
    : ImageList1(MakeImageList1()), Timer1(new QTimer(this)), ShowTimer1(new QTimer(this)), Now(UnixNow), form_(form)
{
    YUMQThreadPool = std::make_unique<TYUMQThreadPool<QString>>(20);
    TimerThreadPool = std::make_unique<TYUMQThreadPool<QString>>(2);
    Timer1->setInterval(3000);
    ShowTimer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TDataModule2::Timer1Timer);
    connect(ShowTimer1, &QTimer::timeout, this, &TDataModule2::ShowTimer1Timer);
    try {
        kbmMWCipherAES1 = PasswordCipher::FromEnvironment();
    } catch (const KeySettingError&) {
        CipherKeyError = QStringLiteral("环境变量 %1 的值无效：它必须是 64 位十六进制数字（256 位密钥）。\n"
                                        "请改正或删除这个设置后再启动程序。")
                             .arg(QLatin1StringView(PasswordCipher::KeySetting));
    }
}

const PasswordCipher& TDataModule2::cipher() const
{
    if (!kbmMWCipherAES1)
        throw KeySettingError("the password cipher has no key");
    return *kbmMWCipherAES1;
}

QString TDataModule2::EncryptPWD(const QString& S) const
{
    return cipher().Encrypt(S);
}

QString TDataModule2::DecryptPWD(const QString& S) const
{
    return cipher().Decrypt(S);
}

TDataModule2::~TDataModule2()
{
    ClearDestroy();  // the workers are gone before the grid and the connection they use
}

void TDataModule2::CreateDB(const QString& AppName)
{
    Setup.Path = ResolveDatabasePath(AppName);
    const bool create = ClientData::NeedsCreation(Setup.Path);
    UniConnection1.Open(Setup.Path);
    if (create)
        UniConnection1.CreateTables(NewID());
    ReadGroup();
}

void TDataModule2::ReadGroup()
{
    readSettings();
    readGroups();
}

void TDataModule2::readSettings()
{
    UniConnection1.ReadSettings(Setup);
    // Shown while UpdatingControls is set, so the option handlers store nothing back.
    const int ppi = Setup.PPI >= 0 && Setup.PPI < form_.ComboBox1->count() ? Setup.PPI : TForm1::DefaultPPI;
    form_.ComboBox1->setCurrentIndex(ppi);
    form_.CheckBox1->setChecked(Setup.LocalDisk);
    form_.CheckBox2->setChecked(Setup.ShowWallpaper);
    form_.CheckBox3->setChecked(Setup.FullScreen);
    form_.CheckBox4->setChecked(Setup.Waring == 0);
    if (Setup.LoginMode == 0)
        form_.RadioButton1->setChecked(true);
    else if (Setup.LoginMode == 1)
        form_.RadioButton2->setChecked(true);
    else if (Setup.LoginMode == 2)
        form_.RadioButton3->setChecked(true);
}

void TDataModule2::readGroups()
{
    const QList<GroupRecord> groups = UniConnection1.ReadGroups();
    GridModel* grid = form_.NextGrid61->Model();
    QList<GridModel::Row> rows;
    rows.reserve(groups.size());
    for (const GroupRecord& group : groups) {
        GroupList.Append(group.GroupName, group.ID);
        GridModel::Row row = grid->MakeRow();
        row.Cells[1] = group.ID;
        row.Cells[2] = group.GroupName;
        rows.append(std::move(row));
    }
    grid->SetRows(std::move(rows));
    if (grid->RowCount() == 0)
        return;
    Timer1->stop();
    form_.SelectedGroupRow = 0;
    form_.MarkGroupRows();
    form_.NextGrid61->SetSelectedRow(0);
    form_.NextGrid1->Hint = grid->Cell(2, 0);
    if (Setup.SoftPwd.isEmpty())
        GetGroupData(form_.NextGrid1->Hint, 0);
}

void TDataModule2::GetGroupData(const QString& GroupName, int Mode)
{
    if (Mode != 0)
        return;
    try {
        const ServerLoad load = UniConnection1.ReadServers(GroupName);
        const qint64 now = Now();
        GridModel* grid = form_.NextGrid1->Model();
        QList<GridModel::Row> rows;
        rows.reserve(load.Rows.size());
        const QColor red(Qt::red);
        for (const ServerRecord& server : load.Rows) {
            GridModel::Row row = grid->MakeRow();
            row.Image = 2;
            row.Cells[0] = server.ID;
            row.Cells[1] = server.HostName;
            row.Cells[2] = server.IP;
            row.Cells[3] = server.Port;
            row.Cells[4] = server.Account;
            row.Cells[5] = server.PWD;
            row.Cells[6] = UtcDateText(server.EndDateValue);
            row.Cells[7] = QStringLiteral("检测中");
            row.Cells[8] = server.Descr;
            row.Cells[9] = server.EndDate;
            row.Cells[10] = server.GroupID;
            row.Cells[11] = server.GroupName;
            if (ExpiresSoon(server.EndDateValue, now)) {
                row.Fore.resize(row.Cells.size());
                row.Fore[6] = red.rgba();
            }
            rows.append(std::move(row));
        }
        grid->SetRows(std::move(rows));
        if (!load.Complete)
            return;
        StartRun(GroupName);
    } catch (const std::exception&) {
        // The load ends silently; the rows read so far stay listed.
    }
}

void TDataModule2::WriteGroupA(const QString& FieldName, int Values)
{
    UniConnection1.WriteGroupA(FieldName, Values);
}

void TDataModule2::ClearData()
{
    UniConnection1.ClearData();
}

void TDataModule2::showClock()
{
    form_.StatusBar1->SetPanelText(1, ClockText(QDateTime::currentDateTime()));
    form_.StatusBar1->SetPanelText(2, PromotionText);
    form_.setWindowTitle(TForm1::Caption);
}

#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// "团队数据库": where the server list is kept. A connection text in libpq's forms (a URI
// "postgresql://…" or "host=… dbname=…") names a team's PostgreSQL database; the empty text means the
// local data file. "测试连接" connects once and says which server it is and how many groups this member
// sees, or in plain words what failed (host, login, TLS, permission); "保存" keeps the text in this
// user's settings, never in the data file. A password in the text is never shown: it stands as
// "********", and saving that unchanged keeps the stored one. Made anew for each use.
class TeamDatabaseDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit TeamDatabaseDialog(QWidget* parent = nullptr);

    // After the dialog closed: whether a connection was saved that is the one in use from now on
    // (not when LANZHOU_DATABASE overrides the setting), and that connection (empty: the data file).
    bool Saved() const { return saved_; }
    const QString& SavedConnection() const { return savedConnection_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void test();
    void save();
    // The text as typed, with a hidden stored password put back.
    QString connection() const;
    // Why libpq cannot read the text; empty when it can.
    static QString unreadable(const QString& connection);

    QString stored_;  // the connection in use when the dialog opened
    bool saved_ = false;
    QString savedConnection_;

    QLineEdit* connectionEdit_;
    QLabel* sourceLabel_;
    QLabel* resultLabel_;
    QLabel* fingerprintLabel_;
    QPushButton* testButton_;
    QPushButton* saveButton_;
    QPushButton* closeButton_;
};

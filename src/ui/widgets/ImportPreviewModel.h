#pragma once
#include "core/transfer/ServerImport.h"

#include <QAbstractTableModel>

#include <vector>

// The preview of an import: one row per server found (or error), with its fate. Passwords are
// never shown: a stored one appears as a fixed row of dots, whatever its length, in every role.
class ImportPreviewModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        Place,   // "第 12 行", "a.rdp"
        Fate,    // 新增, 重复, 错误
        Reason,  // why it is a duplicate or an error, or a note
        HostName,
        Address,
        Port,
        Account,
        Password,  // dots only
        Expiry,    // the row's own, or the default one (in grey)
        Group,
        Remark,  // its first line
        ColumnCount
    };
    static constexpr char16_t PasswordMask[] = u"••••••";

    explicit ImportPreviewModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows the rows with their plan; both must stay alive and unchanged until the next Show.
    void Show(const std::vector<ImportedServer>* rows, const ImportPlan* plan, qint64 defaultExpiry,
              const QStringList& newGroups);
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const ImportedServer& server, const ImportRowPlan& plan, int column) const;

    const std::vector<ImportedServer>* rows_ = nullptr;
    const ImportPlan* plan_ = nullptr;
    qint64 defaultExpiry_ = 0;
    QStringList newGroups_;
};

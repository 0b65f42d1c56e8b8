#pragma once
#include "core/transfer/ServerImport.h"

#include <QAbstractTableModel>

#include <optional>
#include <vector>

// The preview of an import: one row per server found (or error), with its fate, and after them,
// when asked for, the lines and entries the readers passed over. Passwords are never shown: a
// stored one appears as a fixed row of dots, whatever its length, in every role; an update says
// "已更改" of a changed one.
class ImportPreviewModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        Place,   // "第 12 行", "a.rdp"
        Fate,    // 新增, 更新, 重复, 错误; 略过 for what was passed over
        Reason,  // why it is a duplicate or an error, what an update changes (old → new), or a note
        HostName,
        Address,
        Port,
        Account,
        Password,  // dots only
        Expiry,    // the row's own, or the default one (in grey)
        Group,
        Remark,  // its first line
        Split,   // the parts the line was cut into, the password masked; what was passed over
        ColumnCount
    };
    static constexpr char16_t PasswordMask[] = u"••••••";

    explicit ImportPreviewModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows the rows with their plan; both must stay alive and unchanged until the next Show.
    void Show(const std::vector<ImportedServer>* rows, const ImportPlan* plan, qint64 defaultExpiry,
              const QStringList& newGroups);
    // What was passed over, shown after the rows; null shows none. It must stay alive and unchanged
    // until the next call or Show.
    void ShowPassedOver(const std::vector<PassedOverItem>* passed);
    void Clear();
    // The row of the import a preview row shows; none for a row of what was passed over.
    std::optional<size_t> ImportRow(int previewRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const ImportedServer& server, const ImportRowPlan& plan, int column) const;
    QVariant passedOverData(const PassedOverItem& item, int column, int role) const;
    int serverRows() const;

    const std::vector<ImportedServer>* rows_ = nullptr;
    const ImportPlan* plan_ = nullptr;
    qint64 defaultExpiry_ = 0;
    QStringList newGroups_;
    const std::vector<PassedOverItem>* passed_ = nullptr;
};

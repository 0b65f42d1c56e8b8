/*
 * Previews an import from borrowed pointers to the parsed servers, their plan and the items passed
 * over. Show and ShowPassedOver only swap those pointers inside a model reset, so views never read
 * a list while it is being swapped. Rows below serverRows() pair each server with the plan row of
 * the same index, and later rows index into the passed-over list. text builds each column's string
 * from a server and its fate, and data adds colours, alignment and tooltips by fate.
 */
#include "ui/widgets/ImportPreviewModel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>

void ImportPreviewModel::Show(const std::vector<ImportedServer>* rows, const ImportPlan* plan, qint64 defaultExpiry,
                              const QStringList& newGroups)
{
    beginResetModel();
    rows_ = rows;
    plan_ = plan;
    defaultExpiry_ = defaultExpiry;
    newGroups_ = newGroups;
    endResetModel();
}

void ImportPreviewModel::ShowPassedOver(const std::vector<PassedOverItem>* passed)
{
    beginResetModel();
    passed_ = passed;
    endResetModel();
}

void ImportPreviewModel::Clear()
{
    // The first reset drops the passed-over list, and the Show below then drops the rows and plan
    // with a second reset.
    beginResetModel();
    passed_ = nullptr;
    endResetModel();
    Show(nullptr, nullptr, 0, {});
}

int ImportPreviewModel::serverRows() const
{
    if (!rows_ || !plan_)
        return 0;
    // When the two lists differ in length only the shorter count is shown, so every shown row has
    // both a server and a plan. With 10 servers and 9 plan rows, 9 rows are shown.
    return int(std::min(rows_->size(), plan_->Rows.size()));
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Passed-over items follow the servers: 9 server rows and 3 items make 12 rows, the items on
    // rows 9 to 11.
    return serverRows() + (passed_ ? int(passed_->size()) : 0);
}

std::optional<size_t> ImportPreviewModel::ImportRow(int previewRow) const
{
    if (previewRow < 0 || previewRow >= serverRows())
        return std::nullopt;
    // Servers come first, so a preview row and its import row share the same index.
    return size_t(previewRow);
}

QVariant ImportPreviewModel::passedOverData(const PassedOverItem& item, int column, int role) const
{
    // Every cell of a passed-over row is grey, whatever its column.
    if (role == Qt::ForegroundRole)
        return QBrush(QColor(Qt::gray));
    if (role == Qt::TextAlignmentRole)
        return column == Fate ? QVariant(int(Qt::AlignCenter)) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
    case Place: {
        // A temporary server carries only the source and line, so a passed-over item's place is
        // worded the same way a server's is.
        ImportedServer where;
        where.Source = item.Source;
        where.Line = item.Line;
        return ImportPlace(where);
    }
    case Fate:
        return QStringLiteral("略过");
    case Reason:
        return PassedOverKindText(item.Kind);
    case Split:
        return item.Text;
    default:
        return {};
    }
}

int ImportPreviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ImportPreviewModel::text(const ImportedServer& server, const ImportRowPlan& plan, int column) const
{
    // On an error row the port stays blank, and so does the expiry unless the source gave one.
    const bool error = plan.Fate == ImportFate::Error;
    switch (column) {
    case Place:
        return ImportPlace(server);
    case Fate:
        return plan.Fate == ImportFate::New         ? QStringLiteral("新增")
               : plan.Fate == ImportFate::Update    ? QStringLiteral("更新")
               : plan.Fate == ImportFate::Duplicate ? QStringLiteral("重复")
                                                    : QStringLiteral("错误");
    case Split:
        return server.Split;
    case HostName:
        return server.HostName;
    case Address:
        return server.Address;
    case Port:
        return server.Port && !error ? QString::number(*server.Port) : QString();
    case Account:
        return server.Account;
    case Password:
        // A stored password shows the fixed mask whatever its length, and an empty one shows
        // nothing.
        return server.Password.isEmpty() ? QString() : QString::fromUtf16(PasswordMask);
    case Expiry: {
        if (error && !server.Expiry)
            return {};
        // A row without its own expiry shows defaultExpiry_, as a local date. data paints that
        // cell grey.
        const qint64 seconds = server.Expiry.value_or(defaultExpiry_);
        return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    }
    case Remark:
        // Only the text before the first newline. The tooltip carries the whole remark.
        return server.Remark.section(u'\n', 0, 0);
    case Group:
        if (plan.GroupName.isEmpty())
            return {};
        // A group that the import will create gets a suffix after its name.
        return newGroups_.contains(plan.GroupName) ? plan.GroupName + QStringLiteral("（新建）") : plan.GroupName;
    case Reason:
        if (!plan.Reason.isEmpty())
            return server.Note.isEmpty() || error ? plan.Reason : plan.Reason + u'；' + server.Note;
        return server.Note;
    default:
        return {};
    }
}

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const
{
    // rowCount covers both parts, so a row at or past serverRows() means passed_ is not null.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (index.row() >= serverRows())
        return passedOverData((*passed_)[size_t(index.row() - serverRows())], index.column(), role);
    const ImportedServer& server = (*rows_)[size_t(index.row())];
    const ImportRowPlan& plan = plan_->Rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return text(server, plan, index.column());
    case Qt::ToolTipRole:
        // The whole remark and the whole reason; never the password.
        if (index.column() == Remark)
            return server.Remark;
        if (index.column() == Reason || index.column() == Split)
            return text(server, plan, index.column());
        return {};
    case Qt::ForegroundRole:
        // The first test that matches wins. An error row is red and a duplicate grey in every
        // column, and these override the expiry and reason colours below.
        if (plan.Fate == ImportFate::Error)
            return QBrush(QColor(Qt::red));
        if (plan.Fate == ImportFate::Duplicate)
            return QBrush(QColor(Qt::gray));
        if (plan.Fate == ImportFate::Update && index.column() == Fate)
            return QBrush(QColor(0x00, 0x60, 0xC0));
        if (index.column() == Expiry && !server.Expiry)
            return QBrush(QColor(Qt::gray));  // the default expiry, not the source's
        if (index.column() == Reason && !server.Note.isEmpty())
            return QBrush(QColor(0xC0, 0x60, 0x00));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Port || index.column() == Fate)
            return int(Qt::AlignCenter);
        return {};
    default:
        return {};
    }
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char16_t* const captions[ColumnCount] = {u"位置",     u"结果", u"说明",     u"主机名称",
                                                          u"IP地址",   u"端口", u"登录账号", u"登录密码",
                                                          u"到期时间", u"分组", u"备注",     u"拆分"};
    // A section outside the columns gives an empty QVariant.
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(captions[section]) : QVariant();
}

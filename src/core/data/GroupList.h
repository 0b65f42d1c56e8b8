#pragma once
#include <QStringList>

// The groups in group-grid order, each entry written as name "=" identifier. The name part is
// everything before the first "=", so a group named a=b is found under a, with the value b=<id>.
class TGroupList
{
public:
    void Append(const QString& name, const QString& id);
    // Identifier of the first entry whose name equals name without regard to letter case; empty if none.
    QString Value(const QString& name) const;
    QString NameAt(int index) const;
    QString ValueAt(int index) const;
    int Count() const { return int(entries_.size()); }
    void Replace(int index, const QString& name, const QString& id);
    void Delete(int index);
    void Clear() { entries_.clear(); }
    const QStringList& Entries() const { return entries_; }

private:
    QStringList entries_;
};

/*
 * Stores the groups as "name=id" strings in their list order. Each lookup splits an entry at its
 * first "=" through namePart and valuePart, so names and identifiers are never stored apart.
 */
#include "core/data/GroupList.h"

namespace {
QStringView namePart(const QString& entry)
{
    const qsizetype equals = entry.indexOf(u'=');
    // An entry with no "=" counts as a name alone with an empty value.
    return equals < 0 ? QStringView(entry) : QStringView(entry).left(equals);
}

QString valuePart(const QString& entry)
{
    const qsizetype equals = entry.indexOf(u'=');
    return equals < 0 ? QString() : entry.mid(equals + 1);
}
}  // namespace

void TGroupList::Append(const QString& name, const QString& id)
{
    entries_.append(name + u'=' + id);
}

QString TGroupList::Value(const QString& name) const
{
    for (const QString& entry : entries_) {
        // A linear scan in list order, so when two names differ only in case, Value returns the
        // first one's identifier.
        if (namePart(entry).compare(name, Qt::CaseInsensitive) == 0)
            return valuePart(entry);
    }
    return {};
}

QString TGroupList::NameAt(int index) const
{
    return namePart(entries_.at(index)).toString();
}

QString TGroupList::ValueAt(int index) const
{
    return valuePart(entries_.at(index));
}

void TGroupList::Replace(int index, const QString& name, const QString& id)
{
    entries_[index] = name + u'=' + id;
}

void TGroupList::Delete(int index)
{
    entries_.removeAt(index);
}

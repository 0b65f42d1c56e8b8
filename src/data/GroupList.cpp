/*
 * Keeps groups as an ordered list of "name=id" strings and reads either part back, by position or
 * by a name matched without regard to case.
 */
#include "data/GroupList.h"

namespace {
// The name ends at the first '=', so an id may itself hold '='. An entry without one is all name.
QStringView namePart(const QString& entry)
{
    const qsizetype equals = entry.indexOf(u'=');
    return equals < 0 ? QStringView(entry) : QStringView(entry).left(equals);
}
}  // namespace

void TGroupList::Append(const QString& name, const QString& id)
{
    entries_.append(name + u'=' + id);
}

QString TGroupList::Value(const QString& name) const
{
    for (const QString& entry : entries_) {
        // When names repeat, the first match wins. An unknown name gives an empty id.
        if (namePart(entry).compare(name, Qt::CaseInsensitive) == 0) {
            const qsizetype equals = entry.indexOf(u'=');
            return equals < 0 ? QString() : entry.mid(equals + 1);
        }
    }
    return {};
}

QString TGroupList::NameAt(int index) const
{
    return namePart(entries_.at(index)).toString();
}

QString TGroupList::ValueAt(int index) const
{
    const QString& entry = entries_.at(index);
    const qsizetype equals = entry.indexOf(u'=');
    return equals < 0 ? QString() : entry.mid(equals + 1);
}

void TGroupList::Replace(int index, const QString& name, const QString& id)
{
    entries_[index] = name + u'=' + id;
}

void TGroupList::Delete(int index)
{
    entries_.removeAt(index);
}

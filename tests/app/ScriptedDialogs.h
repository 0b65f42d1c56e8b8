#pragma once
#include "controls/MyDialogs.h"

#include <QList>
#include <QStringList>

// Stands in for every message box: records what the program said and answers confirmations as
// the test asked. Installed for the lifetime of the object.
class ScriptedDialogs final : public TMessageService
{
public:
    ScriptedDialogs() { SetInstance(this); }
    ~ScriptedDialogs() override { SetInstance(nullptr); }

    void Notice(const QString& text) override { Notices.append(text); }
    void Error(const QString& text) override { Errors.append(text); }
    int Confirm(const QString& text, const QString& caption, unsigned style) override
    {
        Confirmations.append({text, caption, style});
        return Answers.isEmpty() ? IDCANCEL : Answers.takeFirst();
    }

    struct Confirmation
    {
        QString Text;
        QString Caption;
        unsigned Style;
    };
    QStringList Notices;
    QStringList Errors;
    QList<Confirmation> Confirmations;
    QList<int> Answers;  // the next confirmations' answers, in order; Cancel when none is left
};

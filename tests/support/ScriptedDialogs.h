#pragma once
#include "ui/dialogs/MessageBoxes.h"

#include <QList>
#include <QStringList>

#include <functional>

// Stands in for every message box: records what the program said and answers confirmations as
// the test asked. Installed for the lifetime of the object.
class ScriptedDialogs final : public MessageService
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

    // One answer to the login prompt: enter a text, press "取消", use the close box, or click "忘记密码"
    // (the prompt stays open unless the program ends, and the next answer applies).
    struct Entry
    {
        enum Kind
        {
            Login,
            Cancel,
            CloseBox,
            Forgot
        } What;
        QString Text;
    };
    static Entry Login(const QString& text) { return {Entry::Login, text}; }
    static Entry Cancel() { return {Entry::Cancel, {}}; }
    static Entry CloseBox() { return {Entry::CloseBox, {}}; }
    static Entry Forgot() { return {Entry::Forgot, {}}; }

    bool InputQuery(const QString& caption, const QString& prompt, QString& value, const LoginLinks& links) override
    {
        Prompts.append({caption, prompt, value});
        if (OnPrompt)
            OnPrompt();
        while (!Entries.isEmpty()) {
            const Entry entry = Entries.takeFirst();
            switch (entry.What) {
            case Entry::Login:
                value = entry.Text;
                return true;
            case Entry::Cancel:
                links.Cancel();
                return false;
            case Entry::CloseBox:
                return false;
            case Entry::Forgot:
                if (links.Forgot())
                    return false;
                break;
            }
        }
        return false;  // nothing left to say: the prompt is closed
    }

    struct Prompt
    {
        QString Caption;
        QString Text;
        QString Initial;
    };
    QList<Prompt> Prompts;
    QList<Entry> Entries;
    std::function<void()> OnPrompt;  // runs while each prompt is open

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

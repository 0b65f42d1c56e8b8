#pragma once
#include <QString>

class QWidget;

// Every message box of the program goes through one instance of this class, so that tests can put a
// scripted stand-in in its place and no test ever waits on a real modal box.
class TMessageService
{
public:
    // Button results of a confirmation, as the platform's message box reports them.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    // Style values used by the program: OK and Cancel with a question or with a warning icon.
    static constexpr unsigned StyleOkCancelQuestion = 0x21;
    static constexpr unsigned StyleOkCancelWarning = 0x51;

    virtual ~TMessageService() = default;

    // A notice: the text, one OK button, centred on the screen; the caption is the program's name.
    virtual void Notice(const QString& text);
    // An error message: error icon, one OK button.
    virtual void Error(const QString& text);
    // A confirmation with the caller's caption and style value; returns IDOK or IDCANCEL.
    virtual int Confirm(const QString& text, const QString& caption, unsigned style);

    static TMessageService& Instance();
    // Replaces the service; nullptr restores the real one. The caller keeps ownership.
    static void SetInstance(TMessageService* service);
};

inline void ShowMessage(const QString& text)
{
    TMessageService::Instance().Notice(text);
}
inline void ShowError(const QString& text)
{
    TMessageService::Instance().Error(text);
}
inline int ShowConfirmation(const QString& text, const QString& caption, unsigned style)
{
    return TMessageService::Instance().Confirm(text, caption, style);
}

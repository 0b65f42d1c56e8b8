#include "ui/widgets/PasswordEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QApplication>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QStyleOptionFrame>

#include <mutex>

namespace {
// The application's style, with the mask character of one edit.
class MaskStyle final : public QProxyStyle
{
public:
    MaskStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    QChar Mask = u'*';

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return Mask.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// What assistive tools see of a password edit: its role and name, and as its value only what
// the edit gives to outside readers. No text interface, so no characters can be asked for.
class PasswordEditAccessible final : public QAccessibleWidget
{
public:
    explicit PasswordEditAccessible(PasswordEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return static_cast<const PasswordEdit*>(widget())->OutsideText();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        result.passwordEdit = true;
        result.editable = true;
        return result;
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    if (className == QLatin1StringView(PasswordEdit::staticMetaObject.className()) && object->isWidgetType())
        return new PasswordEditAccessible(static_cast<PasswordEdit*>(object));
    return nullptr;
}
}  // namespace

PasswordEdit::PasswordEdit(QWidget* parent) : QLineEdit(parent), style_(new MaskStyle), mask_(u'*')
{
    // Nothing is filtered while the edit is being made.
    AllowPasswordCharChange = true;
    AllowPasswordRead = true;
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(accessibleFor); });

    style_->setParent(this);
    setDragEnabled(false);
    SetPasswordChar(u'*');
    AllowPasswordCharChange = false;
    AllowPasswordRead = false;
}

QChar PasswordEdit::PasswordChar() const
{
    if (echoMode() == Normal)
        return {};
    QStyleOptionFrame option;
    initStyleOption(&option);
    return QChar(static_cast<char16_t>(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, this)));
}

void PasswordEdit::SetPasswordChar(QChar mask)
{
    const bool allowChange = AllowPasswordCharChange;
    AllowPasswordCharChange = true;
    mask_ = mask;
    if (!mask.isNull())
        static_cast<MaskStyle*>(style_)->Mask = mask;
    if (style() != style_)
        setStyle(style_);
    // The edit takes its mask character from the style when told that the style changed.
    QEvent styleChanged(QEvent::StyleChange);
    QLineEdit::changeEvent(&styleChanged);
    setEchoMode(wantedEchoMode());
    AllowPasswordCharChange = allowChange;
}

void PasswordEdit::keepMask()
{
    if (AllowPasswordCharChange || masking_)
        return;
    if (style() != style_)
        SetPasswordChar(mask_);
    else if (echoMode() != wantedEchoMode())
        setEchoMode(wantedEchoMode());
}

bool PasswordEdit::event(QEvent* event)
{
    keepMask();
    return QLineEdit::event(event);
}

void PasswordEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        keepMask();
}

QVariant PasswordEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!AllowPasswordRead) {
        switch (query) {
        case Qt::ImSurroundingText:
        case Qt::ImTextBeforeCursor:
            return FalsePassword;
        case Qt::ImCurrentSelection:
        case Qt::ImTextAfterCursor:
            return QString();
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
        case Qt::ImAbsolutePosition:
            return FalsePassword.size();
        case Qt::ImHints:
            // Secret whether masked or shown: input methods neither learn it nor predict it.
            return int(QLineEdit::inputMethodQuery(query).toInt() | Qt::ImhHiddenText | Qt::ImhSensitiveData |
                       Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        default:
            break;
        }
    }
    return QLineEdit::inputMethodQuery(query);
}

template <typename Fn>
void PasswordEdit::asMasked(Fn&& handler)
{
    if (AllowPasswordRead || echoMode() != Normal || masking_) {
        handler();
        return;
    }
    masking_ = true;
    setEchoMode(Password);
    const auto restore = qScopeGuard([this] {
        setEchoMode(Normal);
        masking_ = false;
    });
    handler();
}

void PasswordEdit::keyPressEvent(QKeyEvent* event)
{
    if (!AllowPasswordRead && (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))) {
        event->accept();
        return;
    }
    // A selection made with the keyboard goes to the primary selection after the key is handled.
    asMasked([&] { QLineEdit::keyPressEvent(event); });
}

void PasswordEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // A selection made with the mouse goes to the primary selection when the button is released.
    asMasked([&] { QLineEdit::mouseReleaseEvent(event); });
}

QMenu* PasswordEdit::CreateContextMenu()
{
    // Built here rather than taken from the toolkit, so that copy and cut are simply not there.
    auto* menu = new QMenu(this);
    const bool editable = !isReadOnly();
    const auto add = [menu](const QString& caption, bool enabled, auto slot) {
        QAction* item = menu->addAction(caption);
        item->setEnabled(enabled);
        QObject::connect(item, &QAction::triggered, slot);
    };
    add(QStringLiteral("撤销"), editable && isUndoAvailable(), [this] { undo(); });
    add(QStringLiteral("重做"), editable && isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    if (AllowPasswordRead) {
        add(QStringLiteral("剪切"), editable && hasSelectedText(), [this] { cut(); });
        add(QStringLiteral("复制"), hasSelectedText(), [this] { copy(); });
    }
    add(QStringLiteral("粘贴"), editable, [this] { paste(); });
    add(QStringLiteral("删除"), editable && hasSelectedText(), [this] { del(); });
    menu->addSeparator();
    add(QStringLiteral("全选"), !text().isEmpty(), [this] { selectAll(); });
    return menu;
}

void PasswordEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The real message boxes and login prompt, opened offscreen: captions, buttons, masking, sizes
// and the two links back into the program.
#include "ui/Application.h"
#include "support/Controls.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/PasswordEdit.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
// Runs check on the modal box that the next call opens, once it is up.
void whenOpen(std::function<void(QWidget*)> check)
{
    // A zero-delay timer queues the check until the event loop runs again, which happens inside
    // the modal loop of the next call. Calling the check at once would find no box yet. The check
    // must close the box, or that call never returns.
    QTimer::singleShot(0, qApp, [check = std::move(check)] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        check(box);
    });
}

// Tallies how often each login-link callback ran, so a test can tell which path ended a prompt.
struct Counts
{
    int Forgot = 0;
    int Cancel = 0;
};

// Builds the two callbacks, forgot first and cancel second. The forgot callback returns
// forgotEnds, which decides whether the prompt closes after it runs. Both capture counts by
// reference, so the Counts must outlive every dialog given these links.
LoginLinks counting(Counts& counts, bool forgotEnds = false)
{
    return {[&counts, forgotEnds] {
                ++counts.Forgot;
                return forgotEnds;
            },
            [&counts] { ++counts.Cancel; }};
}
}  // namespace

class TestMessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void captionIsTheProgramName_data();
    void captionIsTheProgramName();
    void confirmation_data();
    void confirmation();
    void captionFitsTheBox_data();
    void captionFitsTheBox();
    void promptLayout();
    void longerPromptIsWider();
    void promptEndings_data();
    void promptEndings();
    void forgotLinkKeepsPromptOpenUnlessEnding();
    void inputQueryReturnsTheTypedText();
    void programIconInEverySize();
};

void TestMessageBoxes::captionIsTheProgramName_data()
{
    QTest::addColumn<bool>("error");
    QTest::newRow("notice") << false;
    QTest::newRow("error") << true;
}

// Opens the real notice or error box and reads its caption and text before clicking Ok. The click
// ends the modal call so that the comparisons below can run.
void TestMessageBoxes::captionIsTheProgramName()
{
    QFETCH(bool, error);
    MessageService real;
    QString caption;
    QString text;
    whenOpen([&](QWidget* box) {
        caption = box->windowTitle();
        text = static_cast<QMessageBox*>(box)->text();
        // Clicking Ok dismisses the box so that Error or Notice returns.
        static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    if (error)
        real.Error(u"无法打开数据库文件"_s);
    else
        real.Notice(u"清空完成！"_s);
    // The program's name, not the file's ("test_dialogs" here, "lanzhou" when installed).
    QCOMPARE(caption, u"岚舟服务器管理"_s);
    QCOMPARE(text, error ? u"无法打开数据库文件"_s : u"清空完成！"_s);
}

void TestMessageBoxes::confirmation_data()
{
    QTest::addColumn<unsigned>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("press");  // a button, or a key
    QTest::addColumn<int>("result");

    // Results are the service's own ids, not QMessageBox codes, so rows compare against what
    // Confirm returns.
    const int ok = MessageService::IDOK;
    const int cancel = MessageService::IDCANCEL;
    const unsigned second = MessageService::StyleDefaultButton2;
    // Each row gives a style, the icon expected for it, what to press and the id Confirm should
    // return. Here 0x21 is expected to show Question and 0x51 Warning.
    QTest::newRow("0x21 ok") << 0x21u << int(QMessageBox::Question) << u"确定"_s << ok;
    QTest::newRow("0x21 cancel") << 0x21u << int(QMessageBox::Question) << u"取消"_s << cancel;
    QTest::newRow("0x51 ok") << 0x51u << int(QMessageBox::Warning) << u"确定"_s << ok;
    QTest::newRow("0x21 Enter") << 0x21u << int(QMessageBox::Question) << u"Enter"_s << ok;
    QTest::newRow("0x21 Esc") << 0x21u << int(QMessageBox::Question) << u"Esc"_s << cancel;
    // A confirmation of what cannot be undone is not given by a stray Enter.
    QTest::newRow("0x121 Enter") << (0x21u | second) << int(QMessageBox::Question) << u"Enter"_s << cancel;
    // With the second button as default, Enter lands on 取消. The next row shows that an explicit
    // click on 确定 still confirms.
    QTest::newRow("0x151 Enter") << (0x51u | second) << int(QMessageBox::Warning) << u"Enter"_s << cancel;
    QTest::newRow("0x151 ok") << (0x51u | second) << int(QMessageBox::Warning) << u"确定"_s << ok;
}

void TestMessageBoxes::confirmation()
{
    QFETCH(unsigned, style);
    QFETCH(int, icon);
    QFETCH(QString, press);
    QFETCH(int, result);

    MessageService real;
    QStringList buttons;
    int shownIcon = -1;
    QString caption;
    whenOpen([&](QWidget* widget) {
        auto* box = static_cast<QMessageBox*>(widget);
        caption = box->windowTitle();
        shownIcon = box->icon();
        // Button texts are read before pressing, because the press closes the box and destroys its
        // buttons.
        buttons = {box->button(QMessageBox::Ok)->text(), box->button(QMessageBox::Cancel)->text()};
        if (press == u"Enter"_s)
            QTest::keyClick(box, Qt::Key_Return);
        else if (press == u"Esc"_s)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(press == u"确定"_s ? QMessageBox::Ok : QMessageBox::Cancel)->click();
    });
    // Confirm blocks in its modal loop while the queued check inspects and answers the box.
    QCOMPARE(real.Confirm(u"是否删除？"_s, u"警告"_s, style), result);
    QCOMPARE(caption, u"警告"_s);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(buttons, (QStringList{u"确定"_s, u"取消"_s}));
}

void TestMessageBoxes::captionFitsTheBox_data()
{
    QTest::addColumn<QString>("caption");
    // An empty caption selects Notice, whose caption is the program name. Otherwise Confirm is
    // given the long caption.
    QTest::newRow("program name") << QString();
    QTest::newRow("long caption") << u"服务器证书已改变，请确认是否信任"_s;
}

void TestMessageBoxes::captionFitsTheBox()
{
    QFETCH(QString, caption);
    MessageService real;
    QString shown;
    int width = 0;
    QFont font;
    whenOpen([&](QWidget* widget) {
        auto* box = static_cast<QMessageBox*>(widget);
        shown = box->windowTitle();
        width = box->width();
        font = box->font();
        box->button(QMessageBox::Ok)->click();
    });
    // A short text would make a box narrower than its caption.
    if (caption.isEmpty())
        real.Notice(u"好"_s);
    else
        real.Confirm(u"好？"_s, caption, MessageService::StyleOkCancelQuestion);
    // Guards the width check, which would pass trivially against an empty title.
    QVERIFY(!shown.isEmpty());
    // The caption, and the title bar's icon and buttons beside it (about 100 pixels), fit.
    QVERIFY2(width >= QFontMetrics(font).horizontalAdvance(shown) + 100,
             qPrintable(u"%1 pixels for \"%2\""_s.arg(width).arg(shown)));
}

void TestMessageBoxes::promptLayout()
{
    Counts counts;
    LoginDialog form(u"岚舟服务器管理登陆"_s, u"请输入密码:"_s, u"typed before"_s, counting(counts));
    const QFontMetrics metrics(form.font());
    // Average character width: the advance of the 52 letters divided by 52 and rounded. For
    // example, 364 pixels gives a = 7.
    const int a = qRound(metrics.horizontalAdvance(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s) / 52.0);
    const int h = metrics.height();
    // w is the prompt's width plus one average character. It is the x offset of the field from the
    // margin.
    const int w = metrics.horizontalAdvance(u"请输入密码:"_s) + a;

    QCOMPARE(form.windowTitle(), u"岚舟服务器管理登陆"_s);
    QCOMPARE(control<QLabel>(form, u"prompt"_s)->text(), u"请输入密码:"_s);
    QCOMPARE(control<PasswordEdit>(form, u"passwordEdit"_s)->PasswordChar(), QChar(u'*'));
    // Twelve asterisks, one per character of "typed before".
    QCOMPARE(control<PasswordEdit>(form, u"passwordEdit"_s)->displayText(), QString(12, u'*'));
    QCOMPARE(control<PasswordEdit>(form, u"passwordEdit"_s)->maxLength(), 255);
    // The earlier text starts fully selected.
    QCOMPARE(control<PasswordEdit>(form, u"passwordEdit"_s)->selectedText(), u"typed before"_s);  // typing replaces it
    QVERIFY(control<QLabel>(form, u"forgotLink"_s)->text().contains(u"忘记密码"_s));
    QVERIFY(control<QLabel>(form, u"forgotLink"_s)->text().contains(u"#0000ff"_s));
    QCOMPARE(control<QPushButton>(form, u"loginButton"_s)->text(), u"登录"_s);
    QVERIFY(control<QPushButton>(form, u"loginButton"_s)->isDefault());
    QCOMPARE(control<QPushButton>(form, u"cancelButton"_s)->text(), u"取消"_s);
    QVERIFY(!control<QPushButton>(form, u"cancelButton"_s)->isDefault());

    // The margin is two average characters, 14 pixels when a = 7.
    const int margin = 2 * a;
    // For example, with a = 7 and a prompt 70 pixels wide, w = 77 and the width is (180 + 77) * 7
    // / 4 = 1799 / 4 = 449 in integer division.
    QCOMPARE(form.width(), (180 + w) * a / 4);
    // Equal minimum and maximum sizes mean the prompt cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(control<QLabel>(form, u"prompt"_s)->x(), margin);
    QCOMPARE(control<QLabel>(form, u"prompt"_s)->y(), h);
    // The forgot link sits 40 pixels straight below the prompt.
    QCOMPARE(control<QLabel>(form, u"forgotLink"_s)->pos(), control<QLabel>(form, u"prompt"_s)->pos() + QPoint(0, 40));
    QCOMPARE(control<PasswordEdit>(form, u"passwordEdit"_s)->x(), margin + w);
    // QRect::right() is inclusive, hence the +1 to get the edge just past the field.
    QCOMPARE(control<PasswordEdit>(form, u"passwordEdit"_s)->geometry().right() + 1, form.width() - margin);
    // With a = 7 and h = 16, each button is 87 by 28 pixels: 350 / 4 and 224 / 8.
    QCOMPARE(control<QPushButton>(form, u"cancelButton"_s)->size(), QSize(50 * a / 4, 14 * h / 8));
    QCOMPARE(control<QPushButton>(form, u"loginButton"_s)->size(),
             control<QPushButton>(form, u"cancelButton"_s)->size());
    QCOMPARE(control<QPushButton>(form, u"cancelButton"_s)->geometry().right() + 1, form.width() - margin);
    // Login sits one margin to the left of Cancel, and Cancel is flush with the right margin.
    QCOMPARE(control<QPushButton>(form, u"loginButton"_s)->geometry().right() + 1,
             control<QPushButton>(form, u"cancelButton"_s)->x() - margin);
    // Buttons start 15 pixels below the field. The form ends 13 pixels below the buttons.
    QCOMPARE(control<QPushButton>(form, u"cancelButton"_s)->y(),
             control<PasswordEdit>(form, u"passwordEdit"_s)->geometry().bottom() + 1 + 15);
    QCOMPARE(form.height(), control<QPushButton>(form, u"cancelButton"_s)->geometry().bottom() + 1 + 13);
    // The field's text is level with the prompt.
    QVERIFY(qAbs(control<PasswordEdit>(form, u"passwordEdit"_s)->geometry().center().y() - (h + h / 2)) <= 1);
}

void TestMessageBoxes::longerPromptIsWider()
{
    Counts counts;
    LoginDialog shortPrompt(u"c"_s, u"请输入密码:"_s, QString(), counting(counts));
    LoginDialog longPrompt(u"c"_s, u"请输入您在密码设置中保存的启动密码:"_s, QString(), counting(counts));
    QVERIFY(longPrompt.width() > shortPrompt.width());
    QVERIFY(control<QLabel>(longPrompt, u"prompt"_s)->width() > control<QLabel>(shortPrompt, u"prompt"_s)->width());
}

void TestMessageBoxes::promptEndings_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("cancelRuns");

    // Enter accepts even with nothing typed.
    QTest::newRow("enter on an empty field") << u"enter"_s << int(QDialog::Accepted) << 0;
    QTest::newRow("登录") << u"login"_s << int(QDialog::Accepted) << 0;
    QTest::newRow("取消 runs the cancel link first") << u"cancel"_s << int(QDialog::Rejected) << 1;
    QTest::newRow("esc counts as 取消") << u"esc"_s << int(QDialog::Rejected) << 1;
    // Closing the window rejects without running the cancel link, unlike 取消 and Esc.
    QTest::newRow("close box does not") << u"close"_s << int(QDialog::Rejected) << 0;
}

void TestMessageBoxes::promptEndings()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(int, cancelRuns);

    Counts counts;
    LoginDialog form(u"c"_s, u"请输入密码:"_s, QString(), counting(counts));
    // open() shows the dialog without blocking, so the test can drive it directly. The exposure
    // wait makes sure key clicks reach a shown window.
    form.open();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (how == u"enter")
        QTest::keyClick(control<PasswordEdit>(form, u"passwordEdit"_s), Qt::Key_Return);
    else if (how == u"login")
        control<QPushButton>(form, u"loginButton"_s)->click();
    else if (how == u"cancel")
        control<QPushButton>(form, u"cancelButton"_s)->click();
    else if (how == u"esc")
        QTest::keyClick(control<PasswordEdit>(form, u"passwordEdit"_s), Qt::Key_Escape);
    else
        form.close();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), result);
    QCOMPARE(counts.Cancel, cancelRuns);
    // The field is empty after every ending, accepted ones included.
    QCOMPARE(control<PasswordEdit>(form, u"passwordEdit"_s)->Text(), QString());
}

void TestMessageBoxes::forgotLinkKeepsPromptOpenUnlessEnding()
{
    // Runs once with a forgot callback that returns false and once with one that returns true.
    for (const bool ends : {false, true}) {
        Counts counts;
        LoginDialog form(u"c"_s, u"请输入密码:"_s, QString(), counting(counts, ends));
        form.open();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The signal is emitted directly rather than by clicking the label text, so no hit-testing
        // of the link is needed.
        emit control<QLabel>(form, u"forgotLink"_s)->linkActivated(u"forgot"_s);
        QCOMPARE(counts.Forgot, 1);
        QCOMPARE(form.isVisible(), !ends);
        QCOMPARE(counts.Cancel, 0);
        // A closing forgot link leaves the dialog rejected, yet the cancel link is not run.
        if (ends)
            QCOMPARE(form.result(), int(QDialog::Rejected));
    }
}

void TestMessageBoxes::inputQueryReturnsTheTypedText()
{
    MessageService real;
    Counts counts;
    // value is both the prefilled text and the result that InputQuery writes back.
    QString value = u"first try"_s;
    QString initial;
    whenOpen([&](QWidget* box) {
        // InputQuery is expected to open the same LoginDialog, so its named controls can be
        // reached here.
        auto* form = qobject_cast<LoginDialog*>(box);
        QVERIFY(form);
        initial = control<PasswordEdit>(*form, u"passwordEdit"_s)->selectedText();
        QTest::keyClicks(control<PasswordEdit>(*form, u"passwordEdit"_s), u"new"_s);  // replaces the selected text
        QTest::keyClick(control<PasswordEdit>(*form, u"passwordEdit"_s), Qt::Key_Return);
    });
    // Return accepts, so InputQuery returns true and stores the field's text in value.
    QVERIFY(real.InputQuery(u"c"_s, u"请输入密码:"_s, value, counting(counts)));
    QCOMPARE(initial, u"first try"_s);
    QCOMPARE(value, u"new"_s);

    whenOpen([](QWidget* box) {
        auto* form = qobject_cast<LoginDialog*>(box);
        QTest::keyClicks(control<PasswordEdit>(*form, u"passwordEdit"_s), u"discarded"_s);
        control<QPushButton>(*form, u"cancelButton"_s)->click();
    });
    // Cancelling makes InputQuery return false, leave value untouched and run the cancel link
    // once.
    QVERIFY(!real.InputQuery(u"c"_s, u"请输入密码:"_s, value, counting(counts)));
    QCOMPARE(value, u"new"_s);  // left as it was
    QCOMPARE(counts.Cancel, 1);
}

void TestMessageBoxes::programIconInEverySize()
{
    // Every size was drawn from the program's SVG and built in: none is missing or blank.
    const QIcon icon = Application::ProgramIcon();
    // availableSizes is compared as a list, so the icon must report exactly the ProgramIconSizes
    // entries, in the same order.
    QList<QSize> expected;
    for (const int size : Application::ProgramIconSizes)
        expected.append(QSize(size, size));
    QCOMPARE(icon.availableSizes(), expected);
    for (const QSize& size : expected) {
        const QImage image = icon.pixmap(size).toImage();
        QCOMPARE(image.size(), size);
        // Pixels are sampled at the centre, the top-left corner and one eighth of the way down the
        // middle column.
        const int middle = size.width() / 2;
        QCOMPARE(qAlpha(image.pixel(middle, middle)), 255);            // the tile is opaque
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);                        // with rounded corners
        QVERIFY(qBlue(image.pixel(middle, size.height() / 8)) > 150);  // and a sky above the boat
    }
}

// QTEST_MAIN creates the application object and runs each private slot, running a _data slot's
// rows through its test.
QTEST_MAIN(TestMessageBoxes)
#include "TestMessageBoxes.moc"

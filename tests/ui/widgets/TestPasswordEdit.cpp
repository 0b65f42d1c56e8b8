// The password edit gives its text only through its own accessor; every other reader gets the
// decoy, and only PasswordChar changes the mask.
#include "ui/widgets/PasswordEdit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QString secret = u"S3cret密码"_s;

// The ways a reader other than the program itself can try to get at the text.
enum class Way
{
    Accessibility,
    InputMethodSurrounding,
    InputMethodSelection,
    CopyKey,
    CutKey
};

QString readBy(Way way, PasswordEdit& edit)
{
    switch (way) {
    case Way::Accessibility:
        return QAccessible::queryAccessibleInterface(&edit)->text(QAccessible::Value);
    case Way::InputMethodSurrounding:
        return edit.inputMethodQuery(Qt::ImSurroundingText).toString();
    case Way::InputMethodSelection:
        edit.selectAll();
        return edit.inputMethodQuery(Qt::ImCurrentSelection).toString();
    case Way::CopyKey:
    case Way::CutKey:
        QApplication::clipboard()->setText(u"before"_s);
        edit.selectAll();
        QTest::keySequence(&edit, way == Way::CopyKey ? QKeySequence::Copy : QKeySequence::Cut);
        return QApplication::clipboard()->text();
    }
    return {};
}
// The ways a user selects text in an edit; on X11 each of them hands the selection to the
// primary selection, which any other program may read.
enum class Selecting
{
    MouseDrag,
    DoubleClick,
    ShiftEnd,
    SelectAllKey,
    DeleteLineKey
};

void select(Selecting way, QLineEdit& edit)
{
    const int y = edit.height() / 2;
    switch (way) {
    case Selecting::MouseDrag:
        QTest::mousePress(&edit, Qt::LeftButton, {}, QPoint(3, y));
        QTest::mouseMove(&edit, QPoint(edit.width() - 3, y));
        QTest::mouseRelease(&edit, Qt::LeftButton, {}, QPoint(edit.width() - 3, y));
        break;
    case Selecting::DoubleClick:
        QTest::mouseDClick(&edit, Qt::LeftButton, {}, QPoint(6, y));
        QTest::mouseRelease(&edit, Qt::LeftButton, {}, QPoint(6, y));  // the word goes over on release
        break;
    case Selecting::ShiftEnd:
        edit.home(false);
        QTest::keyClick(&edit, Qt::Key_End, Qt::ShiftModifier);
        break;
    case Selecting::SelectAllKey:
        QTest::keySequence(&edit, QKeySequence::SelectAll);
        break;
    case Selecting::DeleteLineKey:
        QTest::keySequence(&edit, QKeySequence::DeleteCompleteLine);
        break;
    }
}
}  // namespace

class TestPasswordEdit : public QObject
{
    Q_OBJECT
private slots:
    void constructionDefaults();
    void outsideReadersGetTheDecoy_data();
    void outsideReadersGetTheDecoy();
    void contextMenuHasNoCopyOrCut();
    void passwordCharShowsAndHides_data();
    void passwordCharShowsAndHides();
    void outsideMaskChangesAreUndone();
    void maskChangesAllowedByTheFlag();
    void clearTextStaysOutOfTheSelection_data();
    void clearTextStaysOutOfTheSelection();
    void clearTextStaysOutOfTheX11Selection();
};

void TestPasswordEdit::constructionDefaults()
{
    PasswordEdit edit;
    QCOMPARE(edit.PasswordChar(), QChar(u'*'));
    QVERIFY(!edit.AllowPasswordRead);
    QVERIFY(!edit.AllowPasswordCharChange);
    QCOMPARE(edit.FalsePassword, QString());
    QVERIFY(!edit.dragEnabled());
    QCOMPARE(edit.property("PasswordChar").value<QChar>(), QChar(u'*'));
}

void TestPasswordEdit::outsideReadersGetTheDecoy_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QChar>("mask");
    QTest::addColumn<QString>("decoy");
    QTest::addColumn<QString>("expected");

    for (const QString& decoy : {QString(), u"decoy"_s}) {
        const QByteArray suffix = decoy.isEmpty() ? ", no decoy" : ", decoy";
        QTest::newRow(("accessible value" + suffix).constData()) << Way::Accessibility << QChar(u'●') << decoy << decoy;
        QTest::newRow(("input method text" + suffix).constData())
            << Way::InputMethodSurrounding << QChar(u'●') << decoy << decoy;
        // Shown in clear, the toolkit itself would copy: the edit has to refuse.
        QTest::newRow(("copy while shown" + suffix).constData()) << Way::CopyKey << QChar() << decoy << u"before"_s;
        QTest::newRow(("cut while shown" + suffix).constData()) << Way::CutKey << QChar() << decoy << u"before"_s;
    }
    QTest::newRow("input method selection") << Way::InputMethodSelection << QChar(u'●') << u"decoy"_s << QString();
    QTest::newRow("accessible value while shown") << Way::Accessibility << QChar() << u"decoy"_s << u"decoy"_s;
}

void TestPasswordEdit::outsideReadersGetTheDecoy()
{
    QFETCH(Way, way);
    QFETCH(QChar, mask);
    QFETCH(QString, decoy);
    QFETCH(QString, expected);

    PasswordEdit edit;
    edit.SetPasswordChar(mask);
    edit.FalsePassword = decoy;
    edit.SetText(secret);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    QCOMPARE(readBy(way, edit), expected);
    QCOMPARE(edit.Text(), secret);  // the program itself still reads the real text

    // The same way gets the text once reading is allowed, so the refusal above was the edit's.
    edit.AllowPasswordRead = true;
    QCOMPARE(readBy(way, edit), secret);
}

void TestPasswordEdit::contextMenuHasNoCopyOrCut()
{
    PasswordEdit edit;
    edit.SetPasswordChar(QChar());  // shown in clear, where the toolkit's own menu would copy
    // Runs every item of the menu on the selected text; returns what reached the clipboard.
    const auto clipboardAfterEachItem = [&edit] {
        QStringList seen;
        std::unique_ptr<QMenu> menu(edit.CreateContextMenu());
        for (QAction* item : menu->actions()) {
            if (item->isSeparator())
                continue;
            edit.SetText(secret);
            edit.selectAll();
            QApplication::clipboard()->setText(u"before"_s);
            item->setEnabled(true);
            item->trigger();
            seen << QApplication::clipboard()->text();
        }
        return seen;
    };

    const QStringList guarded = clipboardAfterEachItem();
    QVERIFY(guarded.size() >= 4);
    QVERIFY(!guarded.contains(secret));

    edit.AllowPasswordRead = true;
    QVERIFY(clipboardAfterEachItem().contains(secret));
}

void TestPasswordEdit::passwordCharShowsAndHides_data()
{
    QTest::addColumn<QChar>("mask");
    QTest::addColumn<QString>("shown");

    QTest::newRow("star") << QChar(u'*') << QString(secret.size(), u'*');
    QTest::newRow("dot") << QChar(u'●') << QString(secret.size(), u'●');
    QTest::newRow("#0 shows the text") << QChar() << secret;
}

void TestPasswordEdit::passwordCharShowsAndHides()
{
    QFETCH(QChar, mask);
    QFETCH(QString, shown);

    PasswordEdit edit;
    edit.SetText(secret);
    edit.SetPasswordChar(u'●');
    edit.SetPasswordChar(mask);
    QCOMPARE(edit.displayText(), shown);
    QCOMPARE(edit.PasswordChar(), mask);
    QVERIFY(!edit.AllowPasswordCharChange);  // restored after the write
    edit.SetPasswordChar(u'*');
    QCOMPARE(edit.displayText(), QString(secret.size(), u'*'));
}

void TestPasswordEdit::outsideMaskChangesAreUndone()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));  // outlives the edit
    PasswordEdit edit;
    edit.SetPasswordChar(u'●');
    edit.SetText(secret);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    edit.setEchoMode(QLineEdit::Normal);
    QApplication::processEvents();  // before anything is drawn
    QCOMPARE(edit.displayText(), QString(secret.size(), u'●'));

    edit.setStyle(fusion.get());
    QCOMPARE(edit.PasswordChar(), QChar(u'●'));
    QCOMPARE(edit.displayText(), QString(secret.size(), u'●'));
}

void TestPasswordEdit::maskChangesAllowedByTheFlag()
{
    PasswordEdit edit;
    edit.SetPasswordChar(u'●');
    edit.SetText(secret);
    edit.AllowPasswordCharChange = true;
    edit.setEchoMode(QLineEdit::Normal);
    QApplication::processEvents();
    QCOMPARE(edit.displayText(), secret);
}

void TestPasswordEdit::clearTextStaysOutOfTheSelection_data()
{
    QTest::addColumn<Selecting>("way");
    QTest::newRow("mouse drag") << Selecting::MouseDrag;
    QTest::newRow("double click") << Selecting::DoubleClick;
    QTest::newRow("shift end") << Selecting::ShiftEnd;
    QTest::newRow("select all key") << Selecting::SelectAllKey;
    QTest::newRow("delete line key") << Selecting::DeleteLineKey;
}

void TestPasswordEdit::clearTextStaysOutOfTheSelection()
{
    QFETCH(Selecting, way);
    if (way == Selecting::DeleteLineKey && QKeySequence::keyBindings(QKeySequence::DeleteCompleteLine).isEmpty())
        QSKIP("no key deletes the whole line with this platform's key bindings");
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool primary = clipboard->supportsSelection();
    const auto reset = [&] {
        clipboard->setText(u"before"_s);
        if (primary)
            clipboard->setText(u"before"_s, QClipboard::Selection);
    };

    // An ordinary edit hands the text over this way, so the check below can see a leak.
    QLineEdit plain;
    plain.resize(300, 24);
    plain.setText(u"word"_s);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    reset();
    select(way, plain);
    if (primary && way != Selecting::DeleteLineKey)
        QCOMPARE(clipboard->text(QClipboard::Selection), u"word"_s);

    PasswordEdit edit;
    edit.resize(300, 24);
    edit.SetText(secret);
    edit.SetPasswordChar(QChar());  // shown in clear, as "显示" does
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QList<QLineEdit::EchoMode> echoWhileSelecting;
    connect(&edit, &QLineEdit::selectionChanged, &edit, [&] { echoWhileSelecting << edit.echoMode(); });
    reset();
    select(way, edit);

    QCOMPARE(clipboard->text(), u"before"_s);
    if (primary)
        QCOMPARE(clipboard->text(QClipboard::Selection), u"before"_s);
    if (way == Selecting::DeleteLineKey) {
        QVERIFY(edit.Text().isEmpty());
    } else {
        QVERIFY(edit.hasSelectedText());
        if (way == Selecting::ShiftEnd || way == Selecting::SelectAllKey) {
            // The keys are handled as if the text were masked, which is what keeps the toolkit from
            // handing the selection over where no primary selection exists to look at.
            QVERIFY(!echoWhileSelecting.isEmpty());
            QVERIFY(!echoWhileSelecting.contains(QLineEdit::Normal));
        }
    }
    QCOMPARE(edit.echoMode(), QLineEdit::Normal);  // still shown in clear afterwards
    QCOMPARE(edit.PasswordChar(), QChar());
    edit.SetText(secret);
    QCOMPARE(edit.displayText(), secret);
}

void TestPasswordEdit::clearTextStaysOutOfTheX11Selection()
{
    if (QGuiApplication::clipboard()->supportsSelection())
        QSKIP("this platform has a primary selection: the case above checked it directly");
    const QString xvfb = QStandardPaths::findExecutable(u"xvfb-run"_s);
    if (xvfb.isEmpty())
        QSKIP("xvfb-run is not installed: no X server for the primary selection");
    // The same cases once more, in a copy of this test on a virtual X server of its own.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // The X client libraries keep memory until the process ends; under the leak checker that
    // would fail the copy for memory that is not ours.
    const QString asan = environment.value(u"ASAN_OPTIONS"_s);
    environment.insert(u"ASAN_OPTIONS"_s, (asan.isEmpty() ? QString() : asan + u':') + u"detect_leaks=0"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfb, {u"-a"_s, QCoreApplication::applicationFilePath(), u"clearTextStaysOutOfTheSelection"_s});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(!output.contains("SKIP"), output.constData());
}

QTEST_MAIN(TestPasswordEdit)
#include "TestPasswordEdit.moc"

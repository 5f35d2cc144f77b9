#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "InputTyping.h"
#include "windows/FMainForm.h"
#include "windows/FParametricCurve.h"
#include "windows/TFormulaMemo.h"
#include "windows/core/FMainFormState.h"
#include "windows/core/resstrings.h"

namespace {

QMimeData* PlainText(const QString& Text) {
    auto* d = new QMimeData;
    d->setText(Text);
    return d;
}

// The clipboard is the application's: every test leaves it empty.
struct FormulaMemoPaste : ::testing::Test {
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    static void PutOnClipboard(QMimeData* Data) { QGuiApplication::clipboard()->setMimeData(Data); }
    static void PutOnClipboard(const char* Text) { PutOnClipboard(PlainText(Text)); }
};

std::string Text(const QPlainTextEdit* Box) {
    return Box->toPlainText().toStdString();
}

// A line of Length characters with no place to break it, as a wrong clipboard may hold.
QString Line(int Length) {
    return QString(Length, u'u');
}

// Text offered in a Markdown form first and as plain text second, as Markdown editors do.
QMimeData* MarkdownFirst(const char* Text) {
    auto* d = new QMimeData;
    d->setData("text/markdown", Text);
    d->setText(Text);
    return d;
}

void PressCtrlV(QWidget* Box) {
    QTest::keyClick(Box, Qt::Key_V, Qt::ControlModifier);
}

// The ways a user pastes into a box that has the focus.
const std::vector<std::pair<const char*, std::function<void(TFormulaMemo&)>>> Pastes = {
    {"Ctrl+V", [](TFormulaMemo& Box) { PressCtrlV(&Box); }},
    {"paste", [](TFormulaMemo& Box) { Box.paste(); }},
};

void Compose(QWidget* Box, const QString& Shown) {
    QInputMethodEvent compose(Shown, {});
    QApplication::sendEvent(Box, &compose);
}

void Type(QWidget* Box, const QString& Text) {
    QTest::sendKeyEvent(QTest::Click, Box, Qt::Key_unknown, Text, Qt::NoModifier);
}

// A box of the main window holding Length characters, the cursor at the end, the status
// line empty.
void Fill(TMainForm& Form, TFormulaMemo* Box, int Length) {
    Box->setPlainText(Line(Length));
    Box->setFocus();
    Box->moveCursor(QTextCursor::End);
    Form.Inform("", false);
}

// A box holding "u^2 + sen(v)" with "sen(v)" selected; what it said when it refused.
struct TBox {
    TFormulaMemo Box{"u^2 + sen(v)"};
    int Changes = 0;
    std::string Said;

    TBox() {
        QObject::connect(&Box, &QPlainTextEdit::textChanged, [this] { ++Changes; });
        QObject::connect(&Box, &TFormulaMemo::Refused,
                         [this](const QString& Why) { Said = Why.toStdString(); });
        QTextCursor c = Box.textCursor();
        c.setPosition(6);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        Box.setTextCursor(c);
    }
};

} // namespace

// Data without text changes nothing silently; text that would make the box one character
// longer than it takes is refused with the reason.
TEST_F(FormulaMemoPaste, DataWithoutTextOrTooLongChangesNothing) {
    // An empty clipboard has no format at all.
    const std::vector<std::pair<const char*, std::function<QMimeData*()>>> clips = {
        {"no format", [] { return new QMimeData; }},
        {"an image",
         [] {
             auto* d = new QMimeData;
             d->setData("image/png", QByteArray("\x89PNG\r\n\x1a\n", 8));
             return d;
         }},
        {"HTML only",
         [] {
             auto* d = new QMimeData;
             d->setHtml("<b>cos(u)</b>");
             return d;
         }},
        {"empty text", [] { return PlainText(""); }},
        {"a line one character over the bound", [] { return PlainText(Line(MaxFormulaLength - 6 + 1)); }},
    };
    for (const auto& [clip, make] : clips) {
        for (const auto& [how, paste] : Pastes) {
            SCOPED_TRACE(std::string(how) + " of " + clip);
            TBox b;
            QMimeData* data = make();
            const bool tooLong = data->hasText() && !data->text().isEmpty();
            PutOnClipboard(data);
            paste(b.Box);
            EXPECT_EQ(Text(&b.Box), "u^2 + sen(v)");
            EXPECT_EQ(b.Box.textCursor().selectedText().toStdString(), "sen(v)");
            EXPECT_EQ(b.Changes, 0);
            EXPECT_EQ(b.Said, tooLong ? FormulaTooLong() : "");
        }
    }
}

// Exactly the plain text arrives, up to the longest text the box takes.
TEST_F(FormulaMemoPaste, TextReplacesTheSelection) {
    const std::vector<std::pair<const char*, std::function<QMimeData*()>>> clips = {
        {"plain text", [] { return PlainText("sin(v)\n- u"); }},
        {"Markdown first, plain text second", [] { return MarkdownFirst("u*v*w + 2*u*v*3"); }},
        {"a line as long as the box takes", [] { return PlainText(Line(MaxFormulaLength - 6)); }},
    };
    for (const auto& [clip, make] : clips) {
        for (const auto& [how, paste] : Pastes) {
            SCOPED_TRACE(std::string(how) + " of " + clip);
            TBox b;
            QMimeData* data = make();
            const std::string expected = "u^2 + " + data->text().toStdString();
            PutOnClipboard(data);
            paste(b.Box);
            EXPECT_EQ(Text(&b.Box), expected);
            EXPECT_FALSE(b.Box.textCursor().hasSelection());
            EXPECT_GT(b.Changes, 0);
            EXPECT_EQ(b.Said, "");
        }
    }
}

// Data dragged from another program over a box, right of the end of its one line: whether
// the box takes the drag while it hovers, and as what.
std::pair<bool, Qt::DropAction> HoverAtTheEnd(TFormulaMemo& Box, const QMimeData* Data) {
    const QPoint at(Box.viewport()->width() - 5, Box.cursorRect().center().y());
    QDragEnterEvent enter(at, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Box.viewport(), &enter);
    if (!enter.isAccepted()) return {false, enter.dropAction()};
    QDragMoveEvent move(at, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Box.viewport(), &move);
    return {move.isAccepted(), move.dropAction()};
}

// The same data let go there: whether the drop was taken, and as what.
std::pair<bool, Qt::DropAction> DropAtTheEnd(TFormulaMemo& Box, const QMimeData* Data) {
    const QPoint at(Box.viewport()->width() - 5, Box.cursorRect().center().y());
    QDropEvent drop(at, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Box.viewport(), &drop);
    return {drop.isAccepted(), drop.dropAction()};
}

// A drag takes the plain text too. Where the box would grow too long it is refused while it
// hovers, and a drop it cannot take after all is refused as a drop, so that the source of a
// move keeps its text.
TEST(FormulaMemoDrop, TakesPlainTextWithinTheBound) {
    TFormulaMemo box("u^2 + ");
    box.resize(400, 80);
    std::string said;
    QObject::connect(&box, &TFormulaMemo::Refused, [&](const QString& Why) { said = Why.toStdString(); });

    const std::unique_ptr<QMimeData> formula(MarkdownFirst("u*v*w + 2*u*v*3"));
    EXPECT_EQ(HoverAtTheEnd(box, formula.get()), std::make_pair(true, Qt::CopyAction));
    EXPECT_EQ(DropAtTheEnd(box, formula.get()), std::make_pair(true, Qt::CopyAction));
    EXPECT_EQ(Text(&box), "u^2 + u*v*w + 2*u*v*3");
    EXPECT_EQ(said, "");

    const std::unique_ptr<QMimeData> tooLong(
        PlainText(Line(MaxFormulaLength - box.toPlainText().size() + 1)));
    EXPECT_EQ(HoverAtTheEnd(box, tooLong.get()), std::make_pair(false, Qt::IgnoreAction));
    EXPECT_EQ(Text(&box), "u^2 + u*v*w + 2*u*v*3");
    EXPECT_EQ(said, FormulaTooLong());

    // A box that filled while the drag hovered refuses its drop.
    said.clear();
    EXPECT_EQ(HoverAtTheEnd(box, formula.get()), std::make_pair(true, Qt::CopyAction));
    box.setPlainText(Line(MaxFormulaLength));
    EXPECT_EQ(DropAtTheEnd(box, formula.get()), std::make_pair(false, Qt::IgnoreAction));
    EXPECT_EQ(box.toPlainText(), Line(MaxFormulaLength));
    EXPECT_EQ(said, FormulaTooLong());
}

// The program's formula boxes: pasting an empty clipboard leaves the formulas and the
// accepted equation as they were; pasting text is an edit the Enter button asks to load.
TEST_F(FormulaMemoPaste, EmptyClipboardInTheProgramsBoxes) {
    TMainForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    const auto caption = [&] { return form.EnterButton->text().toStdString(); };
    ASSERT_EQ(caption(), "");

    PutOnClipboard(new QMimeData);
    for (TFormulaMemo* box : {form.f1Memo, form.f2Memo}) {
        SCOPED_TRACE(box->objectName().toStdString());
        const std::string before = Text(box);
        box->setFocus();
        form.Paste1->trigger();
        PressCtrlV(box);
        EXPECT_EQ(Text(box), before);
        EXPECT_EQ(caption(), "");
    }

    PutOnClipboard("cos(u)");
    form.f1Memo->setFocus();
    form.f1Memo->selectAll();
    form.Paste1->trigger();
    EXPECT_EQ(Text(form.f1Memo), "cos(u)");
    EXPECT_EQ(caption(), resstrings::eenter);

    form.AddParamCurve->trigger();
    ASSERT_NE(ParametricCurve, nullptr);
    PutOnClipboard(new QMimeData);
    for (TFormulaMemo* box : {ParametricCurve->uEdit, ParametricCurve->vEdit}) {
        const std::string before = Text(box);
        PressCtrlV(box);
        EXPECT_EQ(Text(box), before);
    }
}

// Where the program's boxes refuse text, the window's status line says why, and the box
// and the accepted equation stay as they were; a key or an input method's commit into a full
// box is refused too.
TEST_F(FormulaMemoPaste, TooLongTextInTheProgramsBoxesIsRefusedWithTheReason) {
    TMainForm form;
    form.show();
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    form.AddParamCurve->trigger();
    ASSERT_NE(ParametricCurve, nullptr);
    const std::vector<std::pair<TFormulaMemo*, std::function<std::string()>>> boxes = {
        {form.f1Memo, [&] { return form.StatusText; }},
        {form.f2Memo, [&] { return form.StatusText; }},
        {ParametricCurve->uEdit, [] { return ParametricCurve->InfoBar->currentMessage().toStdString(); }},
        {ParametricCurve->vEdit, [] { return ParametricCurve->InfoBar->currentMessage().toStdString(); }},
    };
    for (const auto& [box, status] : boxes) {
        SCOPED_TRACE(Text(box));
        form.Inform("", false);
        ParametricCurve->InfoBar->clearMessage();
        const std::string before = Text(box);
        box->selectAll();
        PutOnClipboard(PlainText(Line(MaxFormulaLength + 1)));
        box->paste();
        EXPECT_EQ(Text(box), before);
        EXPECT_EQ(status(), FormulaTooLong());
        EXPECT_EQ(form.EnterButton->text().toStdString(), "");

        box->setPlainText(Line(MaxFormulaLength));
        box->moveCursor(QTextCursor::End);
        for (const auto& insert : std::vector<std::function<void()>>{
                 [&] { Type(box, QString::fromUcs4(U"\U0001F600")); }, [&] { CommitInput(box, "u"); }}) {
            form.Inform("", false);
            ParametricCurve->InfoBar->clearMessage();
            insert();
            EXPECT_EQ(box->toPlainText(), Line(MaxFormulaLength));
            EXPECT_EQ(status(), FormulaTooLong());
        }
        box->setPlainText(QString::fromStdString(before));
        form.OnEnterButton();
    }

    form.Inform("", false);
    form.f1Memo->setPlainText(Line(MaxFormulaLength));
    form.f1Memo->setFocus();
    form.f1Memo->moveCursor(QTextCursor::End);
    QTest::keyClick(form.f1Memo, Qt::Key_U);
    EXPECT_EQ(form.f1Memo->toPlainText(), Line(MaxFormulaLength));
    EXPECT_EQ(form.StatusText, FormulaTooLong());
}

// However text comes in, the box ends within the bound: what fits goes in, what does not
// is refused with the reason on the status line; keys that insert nothing always work.
TEST(FormulaMemoBound, EveryWayInStaysWithinTheBound) {
    TMainForm form;
    form.show();
    TFormulaMemo* box = form.f1Memo;
    struct TWay {
        const char* Name;
        std::function<void()> Insert;
        int Grows; // what the box grows by where the insertion is taken
    };
    const std::vector<TWay> ways = {
        {"the letter u", [&] { QTest::keyClick(box, Qt::Key_U); }, 1},
        {"a digit", [&] { QTest::keyClick(box, Qt::Key_7); }, 1},
        {"an operator", [&] { QTest::keyClick(box, Qt::Key_Plus); }, 1},
        {"Enter", [&] { QTest::keyClick(box, Qt::Key_Return); }, 1},
        {"Shift+Enter", [&] { QTest::keyClick(box, Qt::Key_Enter, Qt::ShiftModifier); }, 1},
        {"an emoji key", [&] { Type(box, QString::fromUcs4(U"\U0001F600")); }, 2},
        {"U+200F", [&] { Type(box, QString(QChar(0x200F))); }, 1},
        {"U+200F with Ctrl+Shift",
         [&] {
             QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(QChar(0x200F)),
                                 Qt::ControlModifier | Qt::ShiftModifier);
         },
         1},
        {"U+00AD", [&] { Type(box, QString(QChar(0x00AD))); }, 1},
        {"U+E000", [&] { Type(box, QString(QChar(0xE000))); }, 1},
        {"an input method's ASCII commit", [&] { CommitInput(box, "uv"); }, 2},
        {"a dead acute, then e",
         [&] {
             Compose(box, QString(QChar(0x00B4)));
             CommitInput(box, QString(QChar(0x00E9)));
         },
         1},
        {"a commit replacing a selection of as many characters",
         [&] {
             box->moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
             box->moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
             CommitInput(box, "vw");
         },
         0},
        {"Backspace", [&] { QTest::keyClick(box, Qt::Key_Backspace); }, -1},
        {"Delete after Home",
         [&] {
             QTest::keyClick(box, Qt::Key_Home);
             QTest::keyClick(box, Qt::Key_Delete);
         },
         -1},
        {"arrows",
         [&] {
             QTest::keyClick(box, Qt::Key_Left);
             QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
         },
         0},
        {"Ctrl+A, Ctrl+C",
         [&] {
             QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
         },
         0},
    };
    for (const int start : {MaxFormulaLength - 1, MaxFormulaLength}) {
        for (const TWay& way : ways) {
            SCOPED_TRACE(std::string(way.Name) + " into " + std::to_string(start) + " characters");
            Fill(form, box, start);
            way.Insert();
            const bool taken = start + way.Grows <= MaxFormulaLength;
            EXPECT_EQ(box->toPlainText().size(), taken ? start + way.Grows : start);
            EXPECT_EQ(form.StatusText, taken ? "" : FormulaTooLong());
        }
    }
    QGuiApplication::clipboard()->clear();
}

// Every key that could bring text, under every combination of Ctrl, Shift, Alt, Meta and
// the keypad bit, in a box of each window: a box one character short of full takes at most
// the key's text, and where it takes something, a full box refuses the key with the reason.
// A full box never changes.
TEST(FormulaMemoBound, KeysWithAnyModifiersStayWithinTheBound) {
    TMainForm form;
    form.show();
    form.OnEnterButton();
    form.AddParamCurve->trigger();
    ASSERT_NE(ParametricCurve, nullptr);
    const std::vector<std::pair<TFormulaMemo*, std::function<std::string()>>> boxes = {
        {form.f1Memo, [&] { return form.StatusText; }},
        {ParametricCurve->uEdit, [] { return ParametricCurve->InfoBar->currentMessage().toStdString(); }},
    };
    // Keys with the text X gives them; a keypad key also without its NumLock text, as its
    // other meaning has none.
    const std::vector<std::pair<Qt::Key, QString>> keys = {
        {Qt::Key_W, "w"},     {Qt::Key_7, "7"},     {Qt::Key_AsciiCircum, "^"}, {Qt::Key_ParenLeft, "("},
        {Qt::Key_Plus, "+"},  {Qt::Key_Minus, "-"}, {Qt::Key_Asterisk, "*"},    {Qt::Key_Slash, "/"},
        {Qt::Key_1, "1"},     {Qt::Key_End, ""},    {Qt::Key_Period, "."},      {Qt::Key_Delete, ""},
        {Qt::Key_Space, " "}, {Qt::Key_Tab, "\t"},  {Qt::Key_Return, "\r"},     {Qt::Key_Enter, "\r"},
    };
    const Qt::KeyboardModifier bits[] = {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier,
                                         Qt::MetaModifier, Qt::KeypadModifier};
    // In lines, so that a key lays out one line again and not the whole text.
    QString almost;
    while (almost.size() < MaxFormulaLength - 1)
        almost += almost.size() % 100 == 99 ? u'\n' : u'u';
    const QString full = almost + u'u';
    for (const auto& [box, status] : boxes) {
        // Gives the box Text, by the least edit that does, the cursor at its end and the
        // status lines empty.
        const auto reset = [&, box = box](const QString& Text) {
            const QString now = box->toPlainText();
            QTextCursor edit(box->document());
            if (now.startsWith(Text)) {
                edit.setPosition(Text.size());
                edit.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                edit.removeSelectedText();
            } else if (Text.startsWith(now)) {
                edit.movePosition(QTextCursor::End);
                edit.insertText(Text.mid(now.size()));
            } else {
                box->setPlainText(Text);
            }
            box->moveCursor(QTextCursor::End);
            form.Inform("", false);
            ParametricCurve->InfoBar->clearMessage();
        };
        for (const auto& [key, text] : keys) {
            for (int combination = 0; combination < 32; ++combination) {
                Qt::KeyboardModifiers modifiers;
                for (int bit = 0; bit < 5; ++bit)
                    if (combination & (1 << bit)) modifiers |= bits[bit];
                SCOPED_TRACE(box->objectName().toStdString() + " key " + std::to_string(key) + " text \"" +
                             text.toStdString() + "\" modifiers " + std::to_string(modifiers.toInt()));
                const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;

                reset(almost);
                QTest::sendKeyEvent(QTest::Click, box, key, text, modifiers);
                const QString took = box->toPlainText().mid(almost.size());
                EXPECT_TRUE(box->toPlainText().startsWith(almost));
                EXPECT_TRUE(took.isEmpty() || took == (enter ? "\n" : text)) << took.toStdString();
                EXPECT_EQ(status(), "");

                reset(full);
                QTest::sendKeyEvent(QTest::Click, box, key, text, modifiers);
                EXPECT_EQ(box->toPlainText(), full);
                EXPECT_EQ(status(), took.isEmpty() ? "" : FormulaTooLong());
            }
        }
    }
}

// Text that fits only because a line break "\r\n" is one character in the box goes in.
TEST_F(FormulaMemoPaste, ALineBreakOfTwoCharactersCountsAsOne) {
    TFormulaMemo box(Line(MaxFormulaLength - 3));
    box.moveCursor(QTextCursor::End);
    std::string said;
    QObject::connect(&box, &TFormulaMemo::Refused, [&](const QString& Why) { said = Why.toStdString(); });
    PutOnClipboard("u\r\nv");
    box.paste();
    EXPECT_EQ(box.toPlainText(), Line(MaxFormulaLength - 2) + "\nv");
    EXPECT_EQ(said, "");
}

// A lone "\r" is one line break, one character in the box: text with lone breaks goes in
// up to the bound exactly, and not one character past it.
TEST_F(FormulaMemoPaste, LoneCarriageReturnsCountOneCharacterEach) {
    const QString text = "u\rv\rw";
    for (const int length : {MaxFormulaLength - 5, MaxFormulaLength - 4}) {
        SCOPED_TRACE(length);
        const bool fits = length + 5 <= MaxFormulaLength;
        TFormulaMemo box(Line(length));
        box.moveCursor(QTextCursor::End);
        std::string said;
        QObject::connect(&box, &TFormulaMemo::Refused, [&](const QString& Why) { said = Why.toStdString(); });
        PutOnClipboard(PlainText(text));
        box.paste();
        EXPECT_EQ(box.toPlainText(), fits ? Line(length) + "u\nv\nw" : Line(length));
        EXPECT_EQ(said, fits ? "" : FormulaTooLong());
    }
}

// A commit the box refuses takes the composition shown with it, and the box takes the
// next one that fits.
TEST(FormulaMemoBound, RefusedCommitEndsTheComposition) {
    TFormulaMemo box(Line(MaxFormulaLength));
    box.moveCursor(QTextCursor::End);
    Compose(&box, "u");
    CommitInput(&box, "uv");
    EXPECT_EQ(box.toPlainText(), Line(MaxFormulaLength));
    EXPECT_EQ(box.textCursor().block().layout()->preeditAreaText(), "");
    box.moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
    CommitInput(&box, "v");
    EXPECT_EQ(box.toPlainText(), Line(MaxFormulaLength - 1) + "v");
}

namespace {

// Where in its window a point right of the end of Box's first line is.
QPoint RightOfTheFirstLine(TFormulaMemo* Box) {
    const QPoint inBox(Box->viewport()->width() - 5,
                       Box->cursorRect(QTextCursor(Box->document())).center().y());
    return Box->window()->windowHandle()->mapFromGlobal(Box->viewport()->mapToGlobal(inBox));
}

// Data dragged from another program over Box, right of the end of its first line, and let
// go there.
std::tuple<TAnswer, TAnswer, Qt::DropAction> DropFromAnotherProgram(TFormulaMemo* Box,
                                                                    const QMimeData* Data) {
    return DropFromAnotherProgram(Box, RightOfTheFirstLine(Box), Data);
}

// Data dragged from another program enters Box's window right of the end of Box's first
// line, moves there a pixel at a time Moves times and leaves, as the window system reports
// it: each move comes marked with the answer to the one before. AfterFirstMove, where
// given, runs after the first move. The window's answer to each move.
std::vector<TAnswer> HoverFromAnotherProgram(TFormulaMemo* Box, const QMimeData* Data, int Moves,
                                             const std::function<void()>& AfterFirstMove = nullptr) {
    QWindow* window = Box->window()->windowHandle();
    const QPoint at = RightOfTheFirstLine(Box);
    QDragEnterEvent enter(at, OfferedDrop, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    TAnswer last{enter.isAccepted(), enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction};
    std::vector<TAnswer> answers;
    for (int i = 0; i < Moves; ++i) {
        QDragMoveEvent move(at - QPoint(i, 0), OfferedDrop, Data, Qt::LeftButton, Qt::NoModifier);
        if (last.Accepted) {
            move.setDropAction(last.Action);
            move.accept();
        }
        QApplication::sendEvent(window, &move);
        last = {move.isAccepted(), move.isAccepted() ? move.dropAction() : Qt::IgnoreAction};
        answers.push_back(last);
        if (i == 0 && AfterFirstMove) AfterFirstMove();
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(window, &leave);
    return answers;
}

} // namespace

// A drag from another program that the box takes is taken as it was proposed; one the box
// is too full for is refused while it hovers, so that the other program keeps its text, and
// the status line says why.
TEST(FormulaMemoDrop, DragOntoAFullBoxIsRefusedWhileItHovers) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const std::unique_ptr<QMimeData> word(PlainText("sen"));
    for (const int length : {10, MaxFormulaLength - 3, MaxFormulaLength - 2, MaxFormulaLength}) {
        SCOPED_TRACE(length);
        const bool fits = length + 3 <= MaxFormulaLength;
        form.f2Memo->setPlainText(Line(length));
        form.Inform("", false);
        const auto [hover, drop, proposed] = DropFromAnotherProgram(form.f2Memo, word.get());
        EXPECT_NE(proposed, Qt::IgnoreAction);
        EXPECT_EQ(hover.Accepted, fits);
        EXPECT_EQ(hover.Action, fits ? proposed : Qt::IgnoreAction);
        EXPECT_EQ(drop.Accepted, fits);
        EXPECT_EQ(drop.Action, fits ? proposed : Qt::IgnoreAction);
        const QString after = form.f2Memo->toPlainText();
        EXPECT_EQ(after.size(), fits ? length + 3 : length);
        EXPECT_EQ(after.count("sen"), fits ? 1 : 0);
        EXPECT_EQ(form.StatusText, fits ? "" : FormulaTooLong());
    }
}

// Data without text, as an image dragged from another program, is not for a formula box:
// it is refused while it hovers, with no reason said, over a box with room or a full one.
TEST(FormulaMemoDrop, DataWithoutTextIsRefusedWithoutAReason) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int said = 0;
    QObject::connect(form.f2Memo, &TFormulaMemo::Refused, [&] { ++said; });
    QMimeData image;
    image.setImageData(QImage(8, 8, QImage::Format_RGB32));
    for (const int length : {10, MaxFormulaLength}) {
        SCOPED_TRACE(length);
        form.f2Memo->setPlainText(Line(length));
        form.Inform("", false);
        said = 0;
        const auto [hover, drop, proposed] = DropFromAnotherProgram(form.f2Memo, &image);
        EXPECT_FALSE(hover.Accepted);
        EXPECT_FALSE(drop.Accepted);
        EXPECT_EQ(form.f2Memo->toPlainText(), Line(length));
        EXPECT_EQ(said, 0);
        EXPECT_EQ(form.StatusText, "");
    }
}

// A drag from another program entering a box and moving over it: the box reads its text at
// most once an entry, a full box not at all, and answers every move from that, also where
// the box fills while the drag hovers; where it refuses, it says why once an entry, not at
// every move.
TEST(FormulaMemoDrop, AHoveringDragsTextIsReadAtMostOnceAnEntry) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TFormulaMemo* box = form.f2Memo;
    int said = 0;
    QObject::connect(box, &TFormulaMemo::Refused, [&] { ++said; });
    struct TCase {
        const char* Name;
        int Length; // of the box
        QString Text;
        bool Fits;
        int Reads;                // at most, an entry
        bool FillsAfterFirstMove; // the box, to as many characters as it takes
    };
    const std::vector<TCase> cases = {
        {"a word over a box with room", 10, "sen", true, 1, false},
        {"a text one character too long over a box with room", 10, Line(MaxFormulaLength - 10 + 1), false, 1,
         false},
        {"a word over a full box", MaxFormulaLength, "sen", false, 0, false},
        {"a line break over a full box", MaxFormulaLength, "\r\n", false, 0, false},
        {"a word over a box that fills", 10, "sen", true, 1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCountedText data(c.Text);
        for (int entry = 0; entry < 2; ++entry) {
            SCOPED_TRACE(entry);
            box->setPlainText(Line(c.Length));
            data.Reads = 0;
            said = 0;
            const std::vector<TAnswer> answers = HoverFromAnotherProgram(box, &data, 5, [&] {
                if (c.FillsAfterFirstMove) box->setPlainText(Line(MaxFormulaLength));
            });
            for (std::size_t i = 0; i < answers.size(); ++i) {
                const bool taken = c.Fits && !(c.FillsAfterFirstMove && i > 0);
                EXPECT_EQ(answers[i].Accepted, taken) << i;
                EXPECT_EQ(answers[i].Action, taken ? Qt::CopyAction : Qt::IgnoreAction) << i;
            }
            EXPECT_LE(data.Reads, c.Reads);
            EXPECT_EQ(said, c.Fits && !c.FillsAfterFirstMove ? 0 : 1);
        }
    }
    // A drop after such a hover takes the text.
    box->setPlainText(Line(10));
    TCountedText word("sen");
    const auto [hover, drop, proposed] = DropFromAnotherProgram(box, &word);
    EXPECT_TRUE(hover.Accepted);
    EXPECT_TRUE(drop.Accepted);
    EXPECT_EQ(box->toPlainText(), Line(10) + "sen");
}

// Text let go on, pasted on or committed on the third line in view of u'=F, which a paste
// of 300 characters wrapped over several lines and scrolled to its end: it goes in whole
// at that point, the box scrolls to the cursor, and one undo takes it out again. A drop
// there asked Qt to scroll before the longer text was laid out, and ended the program.
TEST_F(FormulaMemoPaste, TextGoesInOnAnyLineOfAWrappedFormula) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TFormulaMemo* box = form.f1Memo;
    const QString dropped(300, u'a');
    std::vector<std::pair<const char*, std::function<void(QPoint)>>> ways = {
        {"a drop from another program",
         [&](QPoint At) {
             const std::unique_ptr<QMimeData> data(PlainText(dropped));
             const QPoint inWindow =
                 box->window()->windowHandle()->mapFromGlobal(box->viewport()->mapToGlobal(At));
             const auto [hover, drop, proposed] = DropFromAnotherProgram(box, inWindow, data.get());
             EXPECT_TRUE(hover.Accepted);
             EXPECT_TRUE(drop.Accepted);
             EXPECT_EQ(drop.Action, proposed);
         }},
        {"an input method's commit",
         [&](QPoint At) {
             box->setTextCursor(box->cursorForPosition(At));
             CommitInput(box, dropped);
         }},
    };
    for (const auto& [name, paste] : Pastes)
        ways.emplace_back(name, [&, &paste = paste](QPoint At) {
            box->setTextCursor(box->cursorForPosition(At));
            PutOnClipboard(PlainText(dropped));
            paste(*box);
        });
    for (const auto& [name, put] : ways) {
        SCOPED_TRACE(name);
        box->clear();
        box->setFocus();
        PutOnClipboard(PlainText(Line(300)));
        PressCtrlV(box);
        ASSERT_GT(box->document()->firstBlock().layout()->lineCount(), 5);
        ASSERT_LT(box->cursorRect(QTextCursor(box->document())).top(), 0)
            << "the box is not scrolled to its end";
        const QPoint third(box->viewport()->width() / 2, box->fontMetrics().lineSpacing() * 5 / 2);
        const int at = box->cursorForPosition(third).position();
        ASSERT_GT(at, 0);
        ASSERT_LT(at, 300);
        put(third);
        QString expected = Line(300);
        expected.insert(at, dropped);
        EXPECT_EQ(box->toPlainText(), expected);
        EXPECT_EQ(box->textCursor().position(), at + dropped.size());
        EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect()));
        box->undo();
        EXPECT_EQ(box->toPlainText(), Line(300));
    }
}

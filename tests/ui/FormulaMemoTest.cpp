#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <functional>
#include <string>
#include <vector>

#include "windows/FMainForm.h"
#include "windows/FParametricCurve.h"
#include "windows/TFormulaMemo.h"
#include "windows/core/resstrings.h"

namespace {

// The clipboard is the application's: every test leaves it empty.
struct FormulaMemoPaste : ::testing::Test {
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    static void PutOnClipboard(QMimeData* Data) { QGuiApplication::clipboard()->setMimeData(Data); }
    static void PutOnClipboard(const char* Text) {
        auto* data = new QMimeData;
        data->setText(Text);
        PutOnClipboard(data);
    }
};

std::string Text(const QPlainTextEdit* Box) {
    return Box->toPlainText().toStdString();
}

void PressCtrlV(QWidget* Box) {
    QTest::keyClick(Box, Qt::Key_V, Qt::ControlModifier);
}

// The ways a user pastes into a box that has the focus.
const std::vector<std::pair<const char*, std::function<void(TFormulaMemo&)>>> Pastes = {
    {"Ctrl+V", [](TFormulaMemo& Box) { PressCtrlV(&Box); }},
    {"paste", [](TFormulaMemo& Box) { Box.paste(); }},
};

// A box holding "u^2 + sen(v)" with "sen(v)" selected.
struct TBox {
    TFormulaMemo Box{"u^2 + sen(v)"};
    int Changes = 0;

    TBox() {
        QObject::connect(&Box, &QPlainTextEdit::textChanged, [this] { ++Changes; });
        QTextCursor c = Box.textCursor();
        c.setPosition(6);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        Box.setTextCursor(c);
    }
};

} // namespace

TEST_F(FormulaMemoPaste, DataWithoutTextChangesNothing) {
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
        {"empty text",
         [] {
             auto* d = new QMimeData;
             d->setText("");
             return d;
         }},
    };
    for (const auto& [clip, make] : clips) {
        for (const auto& [how, paste] : Pastes) {
            SCOPED_TRACE(std::string(how) + " of " + clip);
            TBox b;
            PutOnClipboard(make());
            paste(b.Box);
            EXPECT_EQ(Text(&b.Box), "u^2 + sen(v)");
            EXPECT_EQ(b.Box.textCursor().selectedText().toStdString(), "sen(v)");
            EXPECT_EQ(b.Changes, 0);
        }
    }
}

TEST_F(FormulaMemoPaste, TextReplacesTheSelection) {
    for (const auto& [how, paste] : Pastes) {
        SCOPED_TRACE(how);
        TBox b;
        PutOnClipboard("sin(v)\n- u");
        paste(b.Box);
        EXPECT_EQ(Text(&b.Box), "u^2 + sin(v)\n- u");
        EXPECT_FALSE(b.Box.textCursor().hasSelection());
        EXPECT_GT(b.Changes, 0);
    }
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

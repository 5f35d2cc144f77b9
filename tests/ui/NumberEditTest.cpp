#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "InputTyping.h"
#include "windows/FMainForm.h"
#include "windows/FParametricCurve.h"
#include "windows/core/FMainFormState.h"

namespace {

// Data dragged from another program over the middle of Box and let go there.
std::tuple<TAnswer, TAnswer, Qt::DropAction> DropInTheMiddle(QWidget* Box, const QMimeData* Data) {
    return DropFromAnotherProgram(
        Box, Box->window()->windowHandle()->mapFromGlobal(Box->mapToGlobal(Box->rect().center())), Data);
}

std::tuple<TAnswer, TAnswer, Qt::DropAction> DropText(QWidget* Box, const QString& Text) {
    QMimeData data;
    data.setText(Text);
    return DropInTheMiddle(Box, &data);
}

struct NumberBox {
    QLineEdit* Edit;
    std::function<std::string()> Status;
    std::function<void()> ClearStatus;
};

// A way text comes into a box, and how many characters it brings.
struct Way {
    const char* Name;
    int Grows;
    std::function<void(QLineEdit*)> Put;
};

class NumberEdit : public ::testing::Test {
protected:
    TMainForm form;
    std::vector<NumberBox> boxes;

    void SetUp() override {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.OnEnterButton();
        ASSERT_TRUE(form.OdeLoaded);
        form.AddParamCurve->trigger();
        ASSERT_NE(ParametricCurve, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ParametricCurve));
        const auto mainStatus = [this] { return form.StatusText; };
        const auto clearMain = [this] { form.Inform("", false); };
        for (QLineEdit* e :
             {form.uMinEdit, form.uMaxEdit, form.vMinEdit, form.vMaxEdit, form.pEdit, form.qEdit})
            boxes.push_back({e, mainStatus, clearMain});
        // The bound's box is enabled for the kinds that have one.
        form.wMaxEdit->setEnabled(true);
        boxes.push_back({form.wMaxEdit, mainStatus, clearMain});
        TParametricCurve* w = ParametricCurve;
        for (QLineEdit* e : {w->tMinEdit, w->tMaxEdit})
            boxes.push_back({e, [w] { return w->InfoBar->currentMessage().toStdString(); },
                             [w] { w->InfoBar->clearMessage(); }});
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

} // namespace

// Every way in takes its text whole up to the bound and refuses it whole past it, saying
// why; nothing is ever cut. Text read from a file is held to the same bound.
TEST_F(NumberEdit, TakesTextWholeOrRefusesItWithTheReason) {
    std::tuple<TAnswer, TAnswer, Qt::DropAction> dropped;
    const std::vector<Way> ways = {
        {"a key", 1, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_7); }},
        {"a paste that fits a box of one character", MaxFieldLength - 1,
         [](QLineEdit* e) {
             QGuiApplication::clipboard()->setText(SumOf("1", MaxFieldLength - 1));
             QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
         }},
        {"a paste of 40003 characters", 40003,
         [](QLineEdit* e) {
             QGuiApplication::clipboard()->setText(SumOf("1", 40003));
             QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
         }},
        {"an input method's commit", 2, [](QLineEdit* e) { CommitInput(e, "12"); }},
        {"a drop", 3, [&](QLineEdit* e) { dropped = DropText(e, "123"); }},
    };
    for (const NumberBox& box : boxes) {
        for (const Way& way : ways) {
            // The box one short of taking it, and as full as takes it exactly.
            for (const int start : std::set{std::max(1, MaxFieldLength - way.Grows),
                                            std::max(1, MaxFieldLength - way.Grows + 1)}) {
                SCOPED_TRACE(box.Edit->objectName().toStdString() + ", " + way.Name + ", from " +
                             std::to_string(start));
                const QString before = SumOf("1", start);
                box.Edit->setText(before);
                box.Edit->setFocus();
                box.Edit->end(false);
                box.ClearStatus();
                dropped = {{false, Qt::IgnoreAction}, {false, Qt::IgnoreAction}, Qt::IgnoreAction};
                way.Put(box.Edit);
                const bool taken = start + way.Grows <= MaxFieldLength;
                EXPECT_EQ(box.Edit->text().size(), taken ? MaxFieldLength : start);
                if (!taken) {
                    EXPECT_EQ(box.Edit->text(), before);
                }
                EXPECT_EQ(box.Status(), taken ? "" : FieldTooLong());
                if (std::string(way.Name) == "a drop") {
                    // Refused while it hovers, so that the other program keeps its text.
                    const auto& [hover, drop, proposed] = dropped;
                    EXPECT_EQ(hover.Accepted, taken);
                    EXPECT_EQ(drop.Accepted, taken);
                    EXPECT_EQ(drop.Action, taken ? proposed : Qt::IgnoreAction);
                }
            }
        }
    }
}

// A full box takes no key, whatever the modifiers, and never passes its bound.
TEST_F(NumberEdit, AFullBoxTakesNoKeyWhateverTheModifiers) {
    const QString full = SumOf("1", MaxFieldLength);
    for (const NumberBox& box : boxes) {
        box.Edit->setText(full);
        box.Edit->setFocus();
        for (const Qt::Key key : {Qt::Key_7, Qt::Key_Plus}) {
            for (int m = 0; m < 32; ++m) {
                const Qt::KeyboardModifiers modifiers((m & 1 ? Qt::ShiftModifier : Qt::NoModifier) |
                                                      (m & 2 ? Qt::AltModifier : Qt::NoModifier) |
                                                      (m & 4 ? Qt::MetaModifier : Qt::NoModifier) |
                                                      (m & 8 ? Qt::KeypadModifier : Qt::NoModifier) |
                                                      (m & 16 ? Qt::ControlModifier : Qt::NoModifier));
                SCOPED_TRACE(box.Edit->objectName().toStdString() + ", key " + std::to_string(key) +
                             ", modifiers " + std::to_string(m));
                box.Edit->end(false);
                const char text = key == Qt::Key_7 ? '7' : '+';
                QTest::keyClick(box.Edit, text, modifiers);
                EXPECT_EQ(box.Edit->text(), full);
            }
        }
    }
}

// Another program's text dragged over a full box is refused without being read, each read
// being a round trip to that program, so that the refusal reaches it at once; a box with
// room reads it and takes it.
TEST_F(NumberEdit, AFullBoxRefusesAnotherProgramsTextUnread) {
    for (const NumberBox& box : boxes) {
        for (const bool full : {true, false}) {
            SCOPED_TRACE(box.Edit->objectName().toStdString() + (full ? ", full" : ", with room"));
            const QString before = SumOf("1", full ? MaxFieldLength : 1);
            box.Edit->setText(before);
            box.ClearStatus();
            TCountedText digit("7");
            const auto [hover, drop, proposed] = DropInTheMiddle(box.Edit, &digit);
            EXPECT_EQ(hover.Accepted, !full);
            EXPECT_EQ(drop.Accepted, !full);
            if (full) {
                EXPECT_EQ(digit.Reads, 0);
                EXPECT_EQ(box.Edit->text(), before);
                EXPECT_EQ(box.Status(), FieldTooLong());
            } else {
                EXPECT_GT(digit.Reads, 0);
                EXPECT_EQ(box.Edit->text().size(), before.size() + 1);
            }
        }
    }
}

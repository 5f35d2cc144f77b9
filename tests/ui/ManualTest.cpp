/*
 * Checks the Manual window, a global the tests expect to exist before they run: its frame, its
 * bold coloured heading labels taken from the resstrings table, and its read-only fixed-pitch text
 * box that stretches with the window. It also checks the twelve section titles of the manual text,
 * in order, with no line over 58 characters, and that the main form's Manual1 action and OnManual
 * show the window non-modally while closing only hides it. All tests share the one Manual
 * instance, so each test that shows it hides it again before ending.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "windows/FMainForm.h"
#include "windows/FManVelmora.h"
#include "windows/core/resstrings.h"

TEST(Manual, MadeHiddenAtStartUp) {
    ASSERT_NE(Manual, nullptr);
    EXPECT_TRUE(Manual->isWindow());
    EXPECT_EQ(Manual->parentWidget(), nullptr);
    EXPECT_EQ(Manual->windowTitle().toStdString(), "Manual");
    // Exact size and position, so any change to the form's layout fails here first.
    EXPECT_EQ(Manual->size(), QSize(501, 628));
    EXPECT_EQ(Manual->pos(), QPoint(387, 0));
}

TEST(Manual, LabelsFromTheTextTable) {
    using namespace resstrings;
    ASSERT_NE(Manual, nullptr);
    struct Case {
        QLabel* label;
        QPoint at;
        int pixels;
        QColor colour;
        std::string text;
    };
    const QColor black(0, 0, 0), maroon(128, 0, 0), navy(0, 0, 128), green(0, 128, 0);
    const std::vector<Case> cases = {
        {Manual->titleLabel, {8, 8}, 19, maroon, emanualtitle},
        {Manual->VersionLabel, {144, 14}, 13, navy, eversion},
        {Manual->PurposeLabel, {8, 36}, 15, navy, epurpose},
        {Manual->MyNameLabel, {8, 56}, 13, green, emyname},
        {Manual->AddressLabel1, {8, 72}, 11, black, eaddress1},
        {Manual->AddressLabel2, {8, 85}, 11, black, eaddress2},
        {Manual->Label1, {8, 100}, 15, black, "Manual:"},
    };
    for (const Case& c : cases) {
        // Failures name the expected label text, since the cases differ only in data.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.label->parentWidget(), Manual);
        EXPECT_EQ(c.label->pos(), c.at);
        EXPECT_EQ(c.label->text().toStdString(), c.text);
        EXPECT_TRUE(c.label->font().bold());
        EXPECT_EQ(c.label->font().pixelSize(), c.pixels);
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), c.colour);
        // One line each, inside the window.
        EXPECT_LE(c.label->x() + c.label->sizeHint().width(), Manual->width());
        EXPECT_FALSE(c.label->wordWrap());
    }
    // The version string is pinned exactly, spacing included, while the purpose below need only be
    // non-empty.
    EXPECT_EQ(std::string(eversion), "Versión 2,  Agosto 22, 2018");
    EXPECT_FALSE(std::string(epurpose).empty());
}

TEST(Manual, TextBoxIsReadOnlyFixedPitchWithoutWrapping) {
    ASSERT_NE(Manual, nullptr);
    QPlainTextEdit* box = Manual->RichEdit1;
    EXPECT_EQ(box->geometry(), QRect(4, 116, 493, 513));
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box->font().family(), "Courier New");
    EXPECT_EQ(box->font().pixelSize(), 13);
    EXPECT_TRUE(box->font().fixedPitch());
    // Anchored on all four sides.
    Manual->show();
    const QSize before = Manual->size();
    // Growing the window by 40 by 30 must grow the box by the same amount, from 493 by 513 to 533
    // by 543, with its corner still at 4,116.
    Manual->resize(before + QSize(40, 30));
    EXPECT_EQ(box->geometry(), QRect(4, 116, 533, 543));
    Manual->resize(before);
    EXPECT_EQ(box->geometry(), QRect(4, 116, 493, 513));
    // Hidden again so later tests start from the hidden state.
    Manual->hide();
}

TEST(Manual, TwelveSectionsInOrderInShortLines) {
    ASSERT_NE(Manual, nullptr);
    const QStringList lines = Manual->RichEdit1->toPlainText().split(u'\n');
    const std::vector<std::vector<const char*>> titles = {
        {"1. INTRODUCCIÓN"},
        {"2. LA VENTANA PRINCIPAL"},
        {"3. LISTA DE ATAJOS"},
        {"4. TIPOS DE ECUACIONES DIFERENCIALES"},
        {"5. ENTRADA DE LAS FUNCIONES"},
        {"6. ENTRADA DE LÍMITES, PARÁMETROS Y", "CONDICIONES INICIALES"},
        {"7. EL DISCRIMINANTE"},
        {"8. LA SUPERFICIE"},
        {"9. CONTROLES DEL COLOR"},
        {"10. DIBUJO DE CURVAS AUXILIARES"},
        {"11. ACCIONES"},
        {"12. AGRADECIMIENTOS"},
    };
    // Each search starts just past the previous title, so a title found only earlier in the text
    // fails, which makes the order part of the check.
    qsizetype from = 0;
    for (const auto& title : titles) {
        SCOPED_TRACE(title[0]);
        qsizetype at = -1;
        for (qsizetype i = from; i < lines.size(); ++i)
            if (lines[i].trimmed() == QString::fromUtf8(title[0])) {
                at = i;
                break;
            }
        ASSERT_GE(at, 0);
        // Title 6 spans two lines, and its second line must come directly after the first.
        if (title.size() > 1) {
            ASSERT_LT(at + 1, lines.size());
            EXPECT_EQ(lines[at + 1].trimmed().toStdString(), title[1]);
        }
        // Each section has a body before the next title.
        EXPECT_FALSE(lines.mid(at + static_cast<qsizetype>(title.size()), 3).join("").trimmed().isEmpty());
        from = at + 1;
    }
    // Short lines for the fixed-pitch box: no line needs the horizontal bar.
    for (const QString& l : lines)
        EXPECT_LE(l.size(), 58) << l.toStdString();
}

TEST(Manual, MenuItemShowsAndRaisesItAndClosingHidesIt) {
    ASSERT_NE(Manual, nullptr);
    TMainForm form;
    form.show();
    ASSERT_TRUE(form.Manual1->isEnabled());
    EXPECT_EQ(form.Manual1->text().toStdString(), "Manual");
    // The main form is made active first, so the later wait proves Manual took the focus from it.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Hidden first so that only the trigger can make it visible.
    Manual->hide();
    form.Manual1->trigger();
    EXPECT_TRUE(Manual->isVisible());
    // In front of the main window, and the main window still takes input.
    EXPECT_TRUE(QTest::qWaitForWindowActive(Manual));
    EXPECT_FALSE(Manual->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Manual->close();
    EXPECT_FALSE(Manual->isVisible());
    ASSERT_NE(Manual, nullptr); // only hidden
    // The slot behind the menu item must show the window again after a close.
    form.OnManual();
    EXPECT_TRUE(Manual->isVisible());
    Manual->hide();
}

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "windows/FMainForm.h"

namespace {

// The label shows its text from its own left edge, so its width must hold
// the text's whole advance, trailing blanks included.
void ExpectHeaderWhole(const TMainForm& form, const char* Header) {
    const QLabel* l = form.uMinwMaxLabel;
    EXPECT_EQ(l->text().toStdString(), Header);
    const int advance = QFontMetrics(l->font()).horizontalAdvance(l->text());
    EXPECT_GE(l->contentsRect().width(), advance) << l->font().family().toStdString();
    EXPECT_EQ(l->pos(), QPoint(8, 660));
    // Never wider than the text needs, nor narrower than the layout's width.
    EXPECT_LE(l->width(), std::max(329, advance + 1));
    EXPECT_GE(l->width(), 329);
    // Nothing covers the Enter button.
    EXPECT_LT(l->geometry().right(), form.EnterButton->geometry().left());
}

const char* const Headers[8] = {eboundsheader, eboundsheader, evelboundheader, eaccelboundheader,
                                eboundsheader, eboundsheader, ewboundheader,   exboundheader};

} // namespace

TEST(HeaderLabel, EveryKindsHeaderShowsWholeAfterAChangeOfKind) {
    TMainForm form;
    form.show();
    for (int k : {1, 0, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(k);
        form.ChangeODEType(form.KindItem(k));
        ASSERT_EQ(form.OdeKind, k);
        ExpectHeaderWhole(form, Headers[k]);
    }
    // A narrower header after a wide one gives the width back.
    form.ChangeODEType(form.KindItem(0));
    EXPECT_LE(form.uMinwMaxLabel->width(),
              std::max(329, QFontMetrics(form.uMinwMaxLabel->font()).horizontalAdvance(eboundsheader) + 1));
}

TEST(HeaderLabel, EveryKindsHeaderShowsWholeAfterOpeningAFile) {
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        TMainForm form;
        form.OdeKind = k;
        form.AdjustInputPanelAfterOpening();
        ExpectHeaderWhole(form, Headers[k]);
    }
}

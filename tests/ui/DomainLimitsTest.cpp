#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FMainForm.h"
#include "windows/TApplication.h"
#include "windows/TCanvasPanel.h"
#include "windows/core/resstrings.h"

namespace {

void Mouse(QWidget* w, QPoint Pos, Qt::KeyboardModifiers Keys) {
    QMouseEvent e(QEvent::MouseMove, QPointF(Pos), QPointF(w->mapToGlobal(Pos)), Qt::NoButton, Qt::NoButton,
                  Keys);
    QApplication::sendEvent(w, &e);
}

// The value of a field, read as Enter reads it.
double ReadBack(const QLineEdit* e) {
    double value = NAN;
    EvaluateConstantExpression(e->text().toStdString(), value);
    return value;
}

struct Domain {
    const char* lo;
    const char* hi;
};

// Small, narrow, far from zero, straddling zero, large and negative domains.
const std::vector<Domain> Domains = {
    {"0.001", "0.002"},         {"100", "101"},
    {"1000000", "1000001"},     {"-0.01", "0.01"},
    {"-101", "-100"},           {"12345.678", "12345.679"},
    {"0.0000001", "0.0000002"}, {"-3000000000", "5000000000"},
    {"-0.002", "-0.001"},       {"-2", "2"},
};

struct Kind {
    int kind;
    const char* F;
    const char* G;
};

struct Step {
    std::size_t domain; // into Domains
    bool pan;           // else a rescale
};

// A pan and a rescale on each of the first Count domains.
std::vector<Step> BothSteps(std::size_t Count) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < Count; ++i)
        for (bool pan : {true, false})
            steps.push_back({i, pan});
    return steps;
}

class DomainLimits : public ::testing::Test {
protected:
    TMainForm form;
    std::vector<QString> shown;

    void SetUp() override {
        TApplication::ShowException = [this](const QString& m) { shown.push_back(m); };
        form.FileUi.AskSave = [] { return 7; }; // earlier equations go unsaved
    }
    void TearDown() override { TApplication::ShowException = nullptr; }

    void Load(const Kind& k, const Domain& d) {
        form.ChangeODEType(form.KindItem(k.kind));
        form.f1Memo->setPlainText(k.F);
        if (k.G) form.f2Memo->setPlainText(k.G);
        form.uMinEdit->setText(d.lo);
        form.uMaxEdit->setText(d.hi);
        form.vMinEdit->setText(d.lo);
        form.vMaxEdit->setText(d.hi);
        form.wMaxEdit->setText("3");
        form.OnEnterButton();
    }

    // A pan or rescale step on each listed domain, then the end of the change.
    void Check(const Kind& k, const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            const Domain& d = Domains[step.domain];
            const bool pan = step.pan;
            SCOPED_TRACE(::testing::Message() << "kind " << k.kind << " [" << d.lo << ", " << d.hi << "] "
                                              << (pan ? "pan" : "rescale"));
            Load(k, d);
            ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
            const Qt::KeyboardModifiers keys = pan ? Qt::ControlModifier : Qt::ShiftModifier;
            Mouse(form.Curves, {100, 100}, keys);
            Mouse(form.Curves, {101, 101}, keys);
            ASSERT_TRUE(shown.empty());
            const Vector3 lo = form.MinCorner, hi = form.MaxCorner;
            const QLineEdit* edits[2][2] = {{form.uMinEdit, form.uMaxEdit}, {form.vMinEdit, form.vMaxEdit}};
            for (int axis = 0; axis < 2; ++axis) {
                const double tolerance = (hi[axis] - lo[axis]) / 10000;
                for (int end = 0; end < 2; ++end) {
                    const QLineEdit* e = edits[axis][end];
                    const std::string text = e->text().toStdString();
                    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
                    const double corner = end == 0 ? lo[axis] : hi[axis];
                    EXPECT_NEAR(ReadBack(e), corner, tolerance) << axis << " " << end << " " << text;
                }
            }
            QTest::keyRelease(form.f1Memo, pan ? Qt::Key_Control : Qt::Key_Shift);
            // Kinds 2 and 6 have read the edits again; kind 0 does at the next Enter.
            if (k.kind == 0) form.OnEnterButton();
            ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
            for (int axis = 0; axis < 2; ++axis) {
                const double tolerance = (hi[axis] - lo[axis]) / 10000;
                EXPECT_NEAR(form.MinCorner[axis], lo[axis], tolerance) << axis;
                EXPECT_NEAR(form.MaxCorner[axis], hi[axis], tolerance) << axis;
            }
        }
    }
};

} // namespace

// After a one-pixel pan or rescale every limit written back reads back within
// 1/10,000 of its axis's new range, and the kinds that read the edits again at
// the end of the change accept them at once.
TEST_F(DomainLimits, WrittenBackLimitsReadBackWithinATenThousandthOfTheRange) {
    Check({0, "u", "v"}, BothSteps(Domains.size()));
}

// Kinds 2 and 6 trace their discriminants at every Enter, which is slow:
// fewer cases.
TEST_F(DomainLimits, Kind2ReadsTheWrittenBackLimitsAtOnce) {
    Check({2, "u'", "v'"}, {{0, true}, {2, false}});
}

TEST_F(DomainLimits, Kind6ReadsTheWrittenBackLimitsAtOnce) {
    Check({6, "w - 0.5", nullptr}, BothSteps(5));
}

// A limit that already reads back keeps the short text; one that does not
// grows only as far as it must.
TEST_F(DomainLimits, ShortTextsStayAndLongerOnesAreTheShortestThatReadBack) {
    Load({0, "u", "v"}, {"-2", "2"});
    ASSERT_TRUE(form.OdeLoaded);
    Mouse(form.Curves, {100, 100}, Qt::ControlModifier);
    Mouse(form.Curves, {110, 100}, Qt::ControlModifier);
    EXPECT_EQ(form.uMinEdit->text().toStdString(), "-2.08");
    EXPECT_EQ(form.uMaxEdit->text().toStdString(), "1.92");
    QTest::keyRelease(form.f1Memo, Qt::Key_Control);

    // u on [100, 101]: one pixel is 0.002 of u; the range 1 allows 0.0001.
    Load({0, "u", "v"}, {"100", "101"});
    ASSERT_TRUE(form.OdeLoaded);
    Mouse(form.Curves, {100, 100}, Qt::ControlModifier);
    Mouse(form.Curves, {101, 100}, Qt::ControlModifier);
    EXPECT_EQ(form.uMinEdit->text().toStdString(), "99.998");
    EXPECT_EQ(form.uMaxEdit->text().toStdString(), "100.998");
    EXPECT_EQ(form.vMinEdit->text().toStdString(), "100");
    EXPECT_EQ(form.vMaxEdit->text().toStdString(), "101");
    QTest::keyRelease(form.f1Memo, Qt::Key_Control);

    // Straddling zero.
    Load({0, "u", "v"}, {"-0.01", "0.01"});
    ASSERT_TRUE(form.OdeLoaded);
    Mouse(form.Curves, {100, 100}, Qt::ControlModifier);
    Mouse(form.Curves, {101, 100}, Qt::ControlModifier);
    EXPECT_EQ(form.uMinEdit->text().toStdString(), "-0.01004");
    EXPECT_EQ(form.uMaxEdit->text().toStdString(), "0.00996");
}

// Finite limits whose range is not a number are refused by Enter in the status
// bar, as a field that is no finite number is; the domain loaded before stays.
TEST_F(DomainLimits, ARangeThatOverflowsIsRefused) {
    struct Case {
        int kind;
        const char* uMin;
        const char* uMax;
        const char* vMin;
        const char* vMax;
        const char* bound;
        const char* message; // null: accepted
    };
    using resstrings::euminlessthanumax;
    const std::vector<Case> cases = {
        {0, "-10^308", "10^308", "-2", "2", "3", enotfinite},
        {0, "-2", "2", "-10^308", "10^308", "3", enotfinite},
        {0, "-1.7*10^308", "10^307", "-2", "2", "3", enotfinite},
        // The largest ranges there are stay accepted.
        {0, "-8*10^307", "8*10^307", "-2", "2", "3", nullptr},
        {0, "-2", "2", "0", "1.7*10^308", "3", nullptr},
        // The order is checked first.
        {0, "10^308", "-10^308", "-2", "2", "3", euminlessthanumax},
        {2, "-10^308", "10^308", "-2", "2", "3", enotfinite},
        {2, "-2", "2", "-10^308", "10^308", "3", enotfinite},
        // The bound b spans [-b, b].
        {2, "-2", "2", "-2", "2", "10^308", enotfinite},
        {2, "-2", "2", "-2", "2", "-10^308", enotfinite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " [" << c.uMin << ", " << c.uMax << "] [" << c.vMin
                                          << ", " << c.vMax << "] " << c.bound);
        // An accepted input first; kind 2, whose trace is slow, only once.
        if (c.kind == 0 || form.OdeKind != 2) {
            Load(c.kind == 0 ? Kind{0, "u", "v"} : Kind{2, "u'", "v'"}, {"-2", "2"});
            ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
        }
        form.uMinEdit->setText(c.uMin);
        form.uMaxEdit->setText(c.uMax);
        form.vMinEdit->setText(c.vMin);
        form.vMaxEdit->setText(c.vMax);
        form.wMaxEdit->setText(c.bound);
        const Vector3 min = form.MinCorner, max = form.MaxCorner;
        form.OnEnterButton();
        EXPECT_EQ(form.InfoText->text().toStdString(), c.message ? c.message : "");
        EXPECT_TRUE(form.OdeLoaded);
        EXPECT_FALSE(form.NotPrepared);
        if (c.message) {
            EXPECT_EQ(form.MinCorner, min);
            EXPECT_EQ(form.MaxCorner, max);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isfinite(form.Ranges[i])) << i;
    }
}

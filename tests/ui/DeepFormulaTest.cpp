#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <string>

#include "windows/FMainForm.h"
#include "windows/core/resstrings.h"

namespace {

// u + (u + ... + (last)) with n terms.
std::string DeepSum(int n, const std::string& last) {
    std::string f = last;
    for (int i = 1; i < n; ++i)
        f = "u+(" + f + ")";
    return f;
}

} // namespace

TEST(ReadForm, AFormulaTooDeepToLoadIsRefusedBeforeItsLettersAreChecked) {
    struct Case {
        std::string F;
        const char* message; // null: loaded
    };
    // Kind 2 takes u and v' in F; u and v do not fit.
    const Case cases[] = {
        {DeepSum(55, "v'"), nullptr},
        {DeepSum(56, "v'"), "Formula too long"},
        {DeepSum(56, "v"), "Formula too long"},
        {DeepSum(55, "v"), resstrings::ebadequations},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.F.substr(c.F.size() - 8));
        TMainForm form;
        form.ChangeODEType(form.KindItem(2));
        form.f1Memo->setPlainText(QString::fromStdString(c.F));
        const bool accepted = form.ReadForm(false);
        EXPECT_EQ(accepted, c.message == nullptr);
        EXPECT_EQ(form.InfoText->text().toStdString(), c.message ? c.message : "");
    }
}

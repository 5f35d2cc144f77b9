#include <gtest/gtest.h>

#include "windows/FMainForm.h"

TEST(MainForm, OpensWithTheProgramsNameAndFixedSize) {
    TMainForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Velmora");
    EXPECT_EQ(form.size(), QSize(874, 785));
    EXPECT_EQ(MainForm, &form);
}

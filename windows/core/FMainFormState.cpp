#include "windows/core/FMainFormState.h"

#include <QString>
#include <exception>

#include "platform/TBitmap32.h"
#include "platform/TPageBitmap.h"

TMainFormState* MainForm = nullptr;

std::string FormulaTooLong() {
    return resstrings::eformulatoolong + std::to_string(MaxFormulaLength) + resstrings::echaracters;
}

std::string FieldTooLong() {
    return resstrings::efieldtoolong + std::to_string(MaxFieldLength) + resstrings::echaracters;
}

qsizetype FormulaLength(const QString& Text) {
    return Text.size() - Text.count(QStringLiteral("\r\n"));
}

namespace {

// Counted as a box counts it: never more than the bytes, nor fewer than a quarter of
// them, so only a text between the two is converted to be counted.
template <class Length> bool LongerThan(const std::string& Text, int Bound, Length&& Count) {
    const auto bound = static_cast<std::size_t>(Bound);
    if (Text.size() <= bound) return false;
    return Text.size() > 4 * bound || Count(QString::fromStdString(Text)) > Bound;
}

} // namespace

bool TooLongForAFormulaBox(const std::string& Text) {
    return LongerThan(Text, MaxFormulaLength, FormulaLength);
}

bool TooLongForAField(const std::string& Text) {
    return LongerThan(Text, MaxFieldLength, [](const QString& s) { return s.size(); });
}

std::string TrimInput(const std::string& Text) {
    std::size_t first = 0, last = Text.size();
    while (first < last && static_cast<unsigned char>(Text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ')
        --last;
    return Text.substr(first, last - first);
}

TMainFormState::TMainFormState() = default;
TMainFormState::~TMainFormState() = default;

void TMainFormState::BeginWatch() {
    ++WatchDepth;
    StopRequested = false;
    Busy = true;
    EnterFontColor = QColor(Qt::red);
    EnterCaption = resstrings::estop;
    // At once: the computation may not give the event loop a chance to show it.
    EnterButtonChanged(true);
}

void TMainFormState::EndWatch() {
    if (WatchDepth > 0) --WatchDepth;
    EnterFontColor = QColor(0, 0, 128);
    EnterCaption.clear();
    EnterButtonChanged(true);
    Busy = false;
    StopRequested = false;
    if (WatchDepth == 0) RunIdleWork();
}

void TMainFormState::WhenIdle(std::function<void()> Work) {
    if (!Work) return;
    if (Computing())
        IdleWork.push_back(std::move(Work));
    else
        Work();
}

void TMainFormState::RunIdleWork() {
    // Work queued by the work itself waits for its own turn.
    std::vector<std::function<void()>> work;
    work.swap(IdleWork);
    for (auto& w : work) {
        // Runs inside EndWatch, which may be unwinding: nothing escapes.
        try {
            w();
        } catch (const std::exception& e) {
            Inform(e.what(), true);
        }
    }
}

void TMainFormState::Inform(const std::string& Msg, bool Beep) {
    if (!Msg.empty() && Beep) SoundBeep();
    if (Msg == StatusText) return;
    StatusText = Msg;
    StatusTextChanged();
}

void TMainFormState::SetPixelTransform(double uMin, double uMax, double vMin, double vMax) {
    const double W = CurvesRect.Right - CurvesRect.Left, H = CurvesRect.Bottom - CurvesRect.Top;
    uPerPixel = (uMax - uMin) / W;
    uAtPixel0 = uMin;
    vPerPixel = -(vMax - vMin) / H;
    vAtPixel0 = vMax;
    PixelsPerU = 1 / uPerPixel;
    xAtU0 = -uAtPixel0 / uPerPixel;
    PixelsPerV = 1 / vPerPixel;
    yAtV0 = -vAtPixel0 / vPerPixel;
}

Vector2 TMainFormState::FromDrawingToParams(std::int32_t X, std::int32_t Y) const {
    return {X * uPerPixel + uAtPixel0, Y * vPerPixel + vAtPixel0};
}

// A paste into a formula box of the main window (offscreen), through the clipboard.
#include <benchmark/benchmark.h>

#include <QClipboard>
#include <QGuiApplication>
#include <chrono>

#include "windows/FMainForm.h"
#include "windows/TFormulaMemo.h"

namespace {

// Seconds from the paste of Text into the emptied Box until the box is drawn.
double PasteSeconds(TFormulaMemo& Box, const QString& Text) {
    Box.clear();
    QGuiApplication::clipboard()->setText(Text);
    const auto start = std::chrono::steady_clock::now();
    Box.paste();
    Box.repaint();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// A formula of a usual length and a line as long as the box takes with no place to break
// it, the slowest text of that length to lay out, in turn.
static void BM_PasteIntoFormulaBox(benchmark::State& state) {
    TMainForm form;
    form.show();
    TFormulaMemo& box = *form.f1Memo;
    const QString formula = QStringLiteral("sin(u)*cos(v) + u^2*v - 3.5*exp(-u*v) + p*sqrt(1 + u^2 + v^2)");
    const QString longest(MaxFormulaLength, u'u');
    double formulaSeconds = 0, longestSeconds = 0;
    for (auto _ : state) {
        formulaSeconds += PasteSeconds(box, formula);
        longestSeconds += PasteSeconds(box, longest);
    }
    if (box.toPlainText() != longest) state.SkipWithError("the longest line was not pasted");
    const auto n = static_cast<double>(state.iterations());
    state.counters["formula_ms"] = 1e3 * formulaSeconds / n;
    state.counters["longest_ms"] = 1e3 * longestSeconds / n;
    state.counters["ratio"] = longestSeconds / formulaSeconds;
}
BENCHMARK(BM_PasteIntoFormulaBox)->Unit(benchmark::kMillisecond);

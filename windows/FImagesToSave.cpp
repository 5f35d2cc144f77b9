/*
 * Implements the window that exports a page image. The user picks the images (curves, surface or
 * both), whether to add the input data and a free text, and a title. OK asks for a file name, lays
 * out a page bitmap with centred title lines above the image squares and text lines below them,
 * draws the curves and/or renders the surface into those squares, and saves the page. The
 * Exporting flag keeps re-entry, re-activation and Cancel from disturbing an export in progress.
 * ExportWaiting holds one export back until a running computation ends. ComputeLongFormula wraps
 * text to a pixel width, breaking preferably at operators and punctuation.
 */
#include "windows/FImagesToSave.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "equations/FOde.h"
#include "equations/FSurface.h"
#include "windows/FGPicker.h"
#include "windows/FMainForm.h"
#include "windows/TWholeLinesBox.h"
#include "windows/core/resstrings.h"

TImagesToSave* ImagesToSave = nullptr;

namespace {

QString Utf8(const char* Text) {
    return QString::fromUtf8(Text);
}

std::string Plain(const QString& Text) {
    return Text.toStdString();
}

// Round((k + 0.5) x h) in single precision, halves to even; 0 without lines.
std::int32_t BlockHeight(std::size_t Lines, std::int32_t h) {
    if (Lines == 0) return 0;
    const float product = (static_cast<float>(Lines) + 0.5f) * static_cast<float>(h);
    return static_cast<std::int32_t>(std::nearbyint(product));
}

// A line may end right after one of these characters, or before it for the operators that
// MovesToNextLine names.
bool IsBreakChar(char32_t c) {
    switch (c) {
    case U' ':
    case U'*':
    case U'+':
    case U',':
    case U'-':
    case U'.':
    case U'/':
    case U':':
    case U';':
    case U'=':
        return true;
    default:
        return false;
    }
}

// Operators go to the head of the next line; blanks are dropped there.
bool MovesToNextLine(char32_t c) {
    return c == U' ' || c == U'*' || c == U'+' || c == U'-' || c == U'/' || c == U'=';
}

bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

std::string ToUtf8(const std::u32string& s) {
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

} // namespace

// ---- radio group ----

TRadioGroup::TRadioGroup(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(0);
    Group = new QButtonGroup(this);
    Group->setExclusive(true);
}

void TRadioGroup::AddItem() {
    auto* b = new QRadioButton(this);
    // The button id equals its position, so checkedId is the item index, or -1 when nothing is
    // checked.
    Group->addButton(b, static_cast<int>(Items.size()));
    layout()->addWidget(b);
    Items.push_back(b);
}

int TRadioGroup::ItemIndex() const {
    return Group->checkedId();
}

void TRadioGroup::SetItemIndex(int Index) {
    // Out-of-range indices leave the selection unchanged.
    if (Index >= 0 && Index < static_cast<int>(Items.size())) Items[Index]->setChecked(true);
}

// ---- the window ----

TImagesToSave::TImagesToSave(QWidget* parent) : QWidget(parent, Qt::Window) {
    BuildLayout();
    ImagesToSave = this;
}

TImagesToSave::~TImagesToSave() {
    // The page bitmap is released before the global is cleared.
    theBm.reset();
    if (ImagesToSave == this) ImagesToSave = nullptr;
}

void TImagesToSave::BuildLayout() {
    setFixedSize(569, 286);
    move(364, 35);

    QFont bold = font();
    bold.setBold(true);
    auto label = [&](int Left, int Top) {
        auto* l = new QLabel(this);
        l->setFont(bold);
        l->move(Left, Top);
        return l;
    };
    auto whiteBase = [](QWidget* w) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, Qt::white);
        w->setPalette(pal);
    };

    Label2 = label(140, 4);
    Label5 = label(16, 24);
    TitleEdit = new QLineEdit(this);
    TitleEdit->setGeometry(36, 40, 526, 23);
    Label3 = label(164, 76);

    CheckImages = new TRadioGroup(this);
    CheckImages->setGeometry(208, 92, 89, 68);
    for (int i = 0; i < 3; ++i)
        CheckImages->AddItem();
    CheckImages->SetItemIndex(0);
    // Any click just reads all the options again.
    connect(CheckImages->Group, &QButtonGroup::idClicked, this, [this](int) { ImagesClick(); });

    Label4 = label(12, 172);
    CheckTexts = new QListWidget(this);
    CheckTexts->setGeometry(12, 188, 130, 48);
    whiteBase(CheckTexts);
    // Items run down the first column and continue in a second one.
    CheckTexts->setFlow(QListView::TopToBottom);
    CheckTexts->setWrapping(true);
    CheckTexts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CheckTexts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first item (input data) starts checked and the second (user text) unchecked.
    for (Qt::CheckState state : {Qt::Checked, Qt::Unchecked}) {
        auto* item = new QListWidgetItem(CheckTexts);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(state);
        item->setSizeHint(QSize(126, 20));
    }
    // itemChanged also fires on text changes, which is why OnActivate blocks the list's signals
    // while it sets the captions.
    connect(CheckTexts, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { TextsItemClick(CheckTexts->row(item)); });

    SubTextEdit = new QLineEdit(this);
    SubTextEdit->setGeometry(142, 213, 420, 23);
    OKButton = new QPushButton(this);
    OKButton->setGeometry(132, 253, 79, 28);
    connect(OKButton, &QPushButton::clicked, this, [this] { ClickOK(); });
    CancelButton = new QPushButton(this);
    CancelButton->setGeometry(340, 256, 75, 25);
    connect(CancelButton, &QPushButton::clicked, this, [this] { Cancelled(); });
}

// Runs on each show and activation: it sets all captions, clears the title and reads the options
// again.
void TImagesToSave::OnActivate() {
    using namespace resstrings;
    setWindowTitle(Utf8(esaveimages));
    const std::pair<QLabel*, const char*> labels[] = {
        {Label2, eselectthings}, {Label5, etit}, {Label3, emarkimages}, {Label4, eepilog}};
    for (const auto& [l, text] : labels) {
        l->setText(Utf8(text));
        l->adjustSize();
    }
    const char* items[] = {ecurves, esurface, eboth};
    for (int i = 0; i < 3; ++i)
        CheckImages->Items[i]->setText(Utf8(items[i]));
    {
        // Captions are no clicks.
        const QSignalBlocker block(CheckTexts);
        CheckTexts->item(0)->setText(Utf8(einput));
        CheckTexts->item(1)->setText(Utf8(ethistext));
    }
    OKButton->setText(Utf8(evalidar));
    CancelButton->setText(Utf8(ecancel));
    TitleEdit->clear();
    ReadOptions();
    update();
}

void TImagesToSave::ReadOptions() {
    const int index = CheckImages->ItemIndex();
    SaveOptions.Curves = index == 0;
    SaveOptions.Surface = index == 1;
    SaveOptions.Both = index == 2;
    SaveOptions.InputData = CheckTexts->item(0)->checkState() == Qt::Checked;
    SaveOptions.UserText = CheckTexts->item(1)->checkState() == Qt::Checked;
}

void TImagesToSave::ImagesClick() {
    ReadOptions();
}

void TImagesToSave::TextsItemClick(int Index) {
    (void)Index; // both marks are read again
    ReadOptions();
}

void TImagesToSave::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Skipped during an export, since OnActivate would clear the title and reread the options
    // while the page is being made.
    if (!Exporting) OnActivate();
}

void TImagesToSave::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !Exporting) OnActivate();
}

void TImagesToSave::closeEvent(QCloseEvent* event) {
    // The window is never closed, only hidden through Cancelled, so the global and its settings
    // stay in place.
    event->ignore();
    Close();
}

void TImagesToSave::Cancelled() {
    // During the export's own drawing: it stops, and reports and hides itself.
    if (Exporting) {
        if (MainForm) MainForm->StopRequested = true;
        return;
    }
    // Also drops a waiting export, so that ExportWaited returns without starting it.
    ExportWaiting = false;
    if (MainForm) MainForm->Inform(resstrings::ecancelledbyuser, true);
    hide();
}

void TImagesToSave::Close() {
    Cancelled();
}

void TImagesToSave::Report(const QString& Message) {
    if (ShowMessage)
        ShowMessage(Message);
    else
        ShowWholeLinesBox(this, QMessageBox::Warning, Message);
}

void TImagesToSave::ClickOK() {
    // This export's own drawing runs.
    if (Exporting) return;
    // The page would show what a running computation has not finished, and rendering the
    // surface for it would use what the computation is changing: an export asked meanwhile
    // waits for the computation's end. It then runs from the event loop, not from within
    // the handler that ran the computation.
    if (MainForm && MainForm->Computing()) {
        // A second OK while one export waits adds no second callback.
        if (ExportWaiting) return;
        ExportWaiting = true;
        MainForm->WhenIdle([window = QPointer<TImagesToSave>(this)] {
            // Posting with a zero timeout runs the export from the event loop once WhenIdle fires,
            // provided the window still exists.
            if (window) QTimer::singleShot(0, window.data(), &TImagesToSave::ExportWaited);
        });
        return;
    }
    ReadOptions();
    // Surface images need a kind-6 equation; anything else is refused before the file dialog
    // opens.
    if ((SaveOptions.Surface || SaveOptions.Both) && (!MainForm || MainForm->OdeKind != 6)) {
        Report(Utf8(resstrings::eonlyforalfo));
        return;
    }
    try {
        SaveImages();
    } catch (const std::exception& e) {
        // The page could not be written: say why and leave the window open for
        // another name.
        Report(QString::fromUtf8(e.what()));
    }
}

void TImagesToSave::ExportWaited() {
    // Cancelled meanwhile.
    if (!ExportWaiting) return;
    // Cleared before ClickOK, so it proceeds; if a computation is running again, ClickOK queues it
    // afresh.
    ExportWaiting = false;
    ClickOK();
}

std::optional<std::string> TImagesToSave::RunSaveDialog() {
    // A set ExecuteSaveDialog replaces the file dialog, and its answer is used as is.
    if (ExecuteSaveDialog) return ExecuteSaveDialog();
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return Plain(dialog.selectedFiles().first());
}

std::string TImagesToSave::PageFileNameFor(const std::string& Chosen) {
    const QString name = QString::fromStdString(Chosen);
    // A name with a dot fourth from the end is kept: "page.jpg" stays as it is, while "page"
    // becomes "page.png" and "a.jpeg" becomes "a.jpeg.png".
    if (name.size() >= 4 && name[name.size() - 4] == QLatin1Char('.')) return Chosen;
    return Chosen + ".png";
}

void TImagesToSave::SaveImages() {
    // The destructor clears Exporting and the clipping on every way out, including an exception
    // from saving.
    struct ExportScope {
        TImagesToSave& W;
        explicit ExportScope(TImagesToSave& w) : W(w) { W.Exporting = true; }
        ~ExportScope() {
            W.Exporting = false;
            if (W.theBm) W.theBm->NoClip();
        }
    } scope(*this);

    const std::optional<std::string> chosen = RunSaveDialog();
    bool drawn = false;
    if (chosen) {
        PageFileName = PageFileNameFor(*chosen);
        PrepareTextsBitmapAndRects();
        drawn = DrawImages();
    }
    // The dialog was cancelled, or the drawing stopped: nothing is saved.
    if (!drawn) {
        if (MainForm) MainForm->Inform(resstrings::ecancelledbyuser, true);
        hide();
        return;
    }
    // If saving throws, hide is not reached and ClickOK reports the error with the window still
    // open.
    theBm->SaveToFile(PageFileName);
    theBm->NoClip();
    hide();
}

bool TImagesToSave::DrawImages() {
    // The surface's rendering reads input while it runs: the drawing is a computation,
    // during which nothing else starts and which "Parar" stops.
    std::optional<WatchScope> watch;
    // Holds the watch for the whole drawing and ends it on every return.
    if (MainForm) watch.emplace(*MainForm);
    theBm->SetClipRect(ImageRect1);
    if ((SaveOptions.Curves || SaveOptions.Both) && CurrentOde) CurrentOde->PaintTo(*theBm, ImageRect1);
    if (SaveOptions.Surface || SaveOptions.Both) {
        if (gPicker) gPicker->ComputeBGRAGAmuts();
        if (Surface) {
            // With only the surface, it fills the first square; with both, the curves take the
            // first square and the surface the second, under a new clip.
            if (SaveOptions.Surface) return Surface->RenderToImage(*theBm, ImageRect1);
            theBm->SetClipRect(ImageRect2);
            return Surface->RenderToImage(*theBm, ImageRect2);
        }
    }
    return true;
}

void TImagesToSave::PrepareTextsBitmapAndRects() {
    // Both images use smaller text (15) than a single one (25).
    const std::int32_t h = SaveOptions.Both ? 15 : 25;
    theBm.reset();
    theBm = std::make_unique<TPageBitmap>();
    TPageBitmap& page = *theBm;
    PageLines.clear();
    page.SetFont(QString::fromLatin1(PageFont), h, true, false);

    const std::string title = Plain(TitleEdit->text());
    // The title wraps at 1000 pixels with no indent; its line count sets T.
    if (!title.empty()) ComputeLongFormula(PageLines, page, title, 1000, 0);
    TitleLines = static_cast<std::int32_t>(PageLines.size());
    const std::int32_t T = BlockHeight(PageLines.size(), h);
    page.SetBold(false);

    if (SaveOptions.InputData) AppendInputData(PageLines, page);
    if (SaveOptions.UserText) {
        const std::string text = Plain(SubTextEdit->text());
        if (!text.empty()) ComputeLongFormula(PageLines, page, text, 1000, 4);
    }
    // B covers only the lines after the title, that is, input data and user text.
    const std::int32_t B = BlockHeight(PageLines.size() - TitleLines, h);

    if (SaveOptions.Both) {
        // Two 600-pixel squares side by side with 6-pixel margins; for example, one title line at
        // h = 15 gives T = 22 (22.5 rounded to even), so the page is 1224 by 634 + B.
        page.SetSize(1224, T + 612 + B);
        ImageRect1 = {6, T + 6, 606, T + 606};
        ImageRect2 = {614, T + 6, 1214, T + 606};
    } else {
        page.SetSize(1012, T + 1012 + B);
        ImageRect1 = {6, T + 6, 1006, T + 1006};
        ImageRect2 = {};
    }
    page.Fill(PageBackColor);
    auto frame = [&](const TRect& r) {
        // The frame lies 2 pixels outside the image rectangle.
        page.Rectangle({r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2}, FrameColor);
    };
    frame(ImageRect1);
    if (SaveOptions.Both) frame(ImageRect2);

    page.SetBold(true);
    for (std::int32_t i = 0; i < TitleLines; ++i) {
        const std::string& line = PageLines[i];
        // Each title line is centred horizontally, with half a line of space above the first one.
        page.TextOut((page.Width() - page.TextWidth(line)) / 2, h / 2 + i * h, line, TextColor);
    }
    page.SetBold(false);
    // The text starts half a line below the images; with both images, the two squares share the
    // same bottom.
    for (std::size_t j = TitleLines; j < PageLines.size(); ++j)
        page.TextOut(0, ImageRect1.Bottom + h / 2 + static_cast<std::int32_t>(j - TitleLines) * h,
                     PageLines[j], TextColor);
}

void TImagesToSave::AppendInputData(std::vector<std::string>& Lines, const TPageBitmap& Page) const {
    using namespace resstrings;
    // Without a TMainForm, no input data is added.
    auto* form = dynamic_cast<TMainForm*>(MainForm);
    if (!form) return;
    const std::int32_t kind = form->OdeKind;

    // Any kind not listed here is shown as "0 = " followed by the formula.
    const char* prefix1 = "0 = ";
    switch (kind) {
    case 0:
        prefix1 = "u' = ";
        break;
    case 1:
        prefix1 = "u\" = ";
        break;
    case 4:
        prefix1 = ehamiltonian;
        break;
    case 5:
        prefix1 = elagrangian;
        break;
    default:
        break;
    }
    ComputeLongFormula(Lines, Page, prefix1 + Plain(form->f1Memo->toPlainText()), 1000, 5);

    // Only kinds 0 to 3 have a second formula.
    if (kind >= 0 && kind <= 3) {
        const char* prefix2 = kind == 0 ? "v' = " : kind == 1 ? "v\" = " : "0 = ";
        ComputeLongFormula(Lines, Page, prefix2 + Plain(form->f2Memo->toPlainText()), 1000, 5);
    }

    std::string domain = edominion + Plain(form->uMinEdit->text()) + " < u < " +
                         Plain(form->uMaxEdit->text()) + " ,  " + Plain(form->vMinEdit->text()) + " < v <  " +
                         Plain(form->vMaxEdit->text());
    const char* bound = nullptr;
    switch (kind) {
    case 2:
        bound = ",  max |vel| = ";
        break;
    case 3:
        bound = ",  max |accel| = ";
        break;
    case 6:
        bound = ",  max |w| = ";
        break;
    case 7:
        bound = ",  max |x| = ";
        break;
    default:
        break;
    }
    // The bound is shown only for kinds 2, 3, 6 and 7, each with its own caption.
    if (bound) domain += bound + Plain(form->wMaxEdit->text());
    ComputeLongFormula(Lines, Page, domain, 1000, 5);

    // Never broken, however long.
    Lines.push_back(std::string(eparameters) + "p = " + Plain(form->pEdit->text()) + ",  " +
                    "q = " + Plain(form->qEdit->text()));
}

void TImagesToSave::ComputeLongFormula(std::vector<std::string>& Lines, const TPageBitmap& Page,
                                       const std::string& Text, std::int32_t Width, std::int32_t Indent) {
    // A negative indent counts as none.
    const std::u32string indent(Indent > 0 ? static_cast<std::size_t>(Indent) : 0, U' ');

    std::u32string s;
    for (char32_t c : QString::fromStdString(Text).toStdU32String()) {
        // Tabs, line ends and escapes become one blank, never two in a row and never at the start
        // of the text.
        if (c == U'\t' || c == U'\n' || c == U'\r' || c == U'\x1b') {
            if (!s.empty() && s.back() != U' ') s += U' ';
        } else {
            s += c;
        }
    }
    if (s.empty()) return;
    auto fits = [&](const std::u32string& t) { return Page.TextWidth(ToUtf8(t)) <= Width; };
    // Text that fits the width stays on one line and skips the scan.
    if (fits(s)) {
        Lines.push_back(ToUtf8(s));
        return;
    }

    // Positions count from 1: character i is s[i - 1].
    const std::size_t n = s.size();
    auto at = [&](std::size_t i) { return s[i - 1]; };
    auto piece = [&](std::size_t from, std::size_t to) { // characters from .. to
        return to >= from ? s.substr(from - 1, to - from + 1) : std::u32string();
    };
    std::u32string cur, line;
    // start is the last position already placed on a line; brk is the last break found in the
    // current line (0 means none).
    std::size_t start = 0, brk = 0;
    std::size_t i = 1;
    while (i <= n) {
        cur += at(i);
        const bool curFits = fits(cur);
        if (curFits && IsBreakChar(at(i))) {
            const bool decimalPoint =
                at(i) == U'.' && i > 1 && i < n && IsDigit(at(i - 1)) && IsDigit(at(i + 1));
            if (!decimalPoint) brk = i;
        }
        if (i == n) {
            Lines.push_back(ToUtf8(cur));
            return;
        }
        if (curFits) {
            ++i;
            continue;
        }
        // A continued line begins with the indent.
        std::u32string next = indent;
        // An operator or blank break ends the line just before that character; the operator starts
        // the next line. For example, in "a+b" broken at '+', the line is "a" and the next one
        // starts with the indent followed by "+".
        if (brk > start && MovesToNextLine(at(brk))) {
            Lines.push_back(ToUtf8(line + piece(start + 1, brk - 1)));
            if (at(brk) != U' ') next += at(brk);
            start = brk;
        } else if (brk > start) {
            Lines.push_back(ToUtf8(line + piece(start + 1, brk)));
            start = brk;
        } else if (i - 1 > start) {
            Lines.push_back(ToUtf8(line + piece(start + 1, i - 1)));
            start = i - 1;
        } else {
            // Not even one character fits after what the line already holds: it
            // goes on this line anyway, or the scan would never move on.
            Lines.push_back(ToUtf8(line + piece(start + 1, i)));
            start = i;
        }
        // The scan resumes right after start with a line holding only the indent and any moved
        // operator; breaks found earlier no longer count.
        line = cur = next;
        brk = 0;
        i = start + 1;
    }
}

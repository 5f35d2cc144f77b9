/*
 * Shows a top-level manual window: a block of bold coloured caption labels above a read-only,
 * fixed-pitch, non-wrapping text box that holds ManualText. The constructor lays out the widgets,
 * then fills the captions from resource strings, and only then records the window in the global
 * Manual. The caption step dereferences the labels, so it must follow the layout. On each resize
 * the box is stretched by as much as the window has grown or shrunk from its designed size.
 */
#include "windows/FManVelmora.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>

#include "windows/core/resstrings.h"

// Set by the constructor and cleared by the destructor; the main window's OnManual returns early
// while it is null.
TManual* Manual = nullptr;

namespace {

// The text box keeps these margins to the window's edges when it is resized.
constexpr int BoxLeft = 4, BoxTop = 116, BoxWidth = 493, BoxHeight = 513;
// The designed window size that the box geometry assumes. resizeEvent adds the difference from it:
// at a width of 601 the box becomes 493 + 100 = 593 wide.
constexpr int WindowWidth = 501, WindowHeight = 628;

// Works on a copy, so the widget's own font is left unchanged.
QFont LabelFont(const QFont& Base, int PixelSize) {
    QFont f = Base;
    f.setPixelSize(PixelSize);
    f.setBold(true);
    return f;
}

} // namespace

TManual::TManual(QWidget* parent) : QWidget(parent, Qt::Window) {
    BuildLayout();
    OnCreateManual();
    // Set last, so the global never points at a window whose labels are not yet filled.
    Manual = this;
}

TManual::~TManual() {
    // Cleared only while it still names this window, so a newer manual registered in the meantime
    // keeps its entry.
    if (Manual == this) Manual = nullptr;
}

void TManual::BuildLayout() {
    resize(WindowWidth, WindowHeight);
    move(387, 0);
    setWindowTitle(QStringLiteral("Manual"));

    // The labels start without text; adjustSize is called only after setText, so that each label
    // fits its caption.
    auto label = [&](int Left, int Top, int PixelSize, const QColor& Colour) {
        auto* l = new QLabel(this);
        l->setFont(LabelFont(font(), PixelSize));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Colour);
        l->setPalette(pal);
        l->move(Left, Top);
        return l;
    };
    const QColor black(0, 0, 0), maroon(128, 0, 0), navy(0, 0, 128), green(0, 128, 0);
    titleLabel = label(8, 8, 19, maroon);
    VersionLabel = label(144, 14, 13, navy);
    PurposeLabel = label(8, 36, 15, navy);
    MyNameLabel = label(8, 56, 13, green);
    AddressLabel1 = label(8, 72, 11, black);
    AddressLabel2 = label(8, 85, 11, black);
    Label1 = label(8, 100, 15, black);
    Label1->setText(QStringLiteral("Manual:"));
    Label1->adjustSize();

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setGeometry(BoxLeft, BoxTop, BoxWidth, BoxHeight);
    RichEdit1->setReadOnly(true);
    // No wrapping and both scroll bars always on, so the manual's short hand-broken lines keep
    // their layout.
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFixedPitch(true);
    mono.setPixelSize(13);
    RichEdit1->setFont(mono);
    RichEdit1->setPlainText(QString::fromUtf8(ManualText));
}

void TManual::OnCreateManual() {
    using namespace resstrings;
    // Pairs each title-block label with its resource string. Label1 is missing here because
    // BuildLayout already gives it its fixed text.
    const std::pair<QLabel*, const char*> captions[] = {
        {titleLabel, emanualtitle}, {VersionLabel, eversion},   {PurposeLabel, epurpose},
        {MyNameLabel, emyname},     {AddressLabel1, eaddress1}, {AddressLabel2, eaddress2},
    };
    for (const auto& [l, text] : captions) {
        l->setText(QString::fromUtf8(text));
        l->adjustSize();
    }
}

void TManual::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Anchored on all four sides: the box grows and shrinks with the window.
    RichEdit1->setGeometry(BoxLeft, BoxTop, BoxWidth + width() - WindowWidth,
                           BoxHeight + height() - WindowHeight);
}

#pragma once
#include <QFrame>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/TPageBitmap.h"
#include "platform/TRect.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// A white box of radio buttons, one item per line; ItemIndex is the checked one.
class TRadioGroup : public QFrame {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);
    void AddItem();
    int ItemIndex() const;
    void SetItemIndex(int Index);

    std::vector<QRadioButton*> Items;
    QButtonGroup* Group = nullptr;
};

// What the next export puts on the page: exactly one of the three images
// choices, and the two texts below the images.
struct TSaveOptions {
    bool Curves = true;
    bool Surface = false;
    bool Both = false;
    bool InputData = true;
    bool UserText = false;
};

// Saves the curves panel, the surface or both as one page with a title, the
// equation's data and a text of the user's. Made hidden at start-up; closing
// or cancelling only hides it. An export asked while a computation runs waits
// for its end; cancelling drops it.
class TImagesToSave : public QWidget {
    Q_OBJECT
public:
    explicit TImagesToSave(QWidget* parent = nullptr);
    ~TImagesToSave() override;

    QLabel* Label2 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* TitleEdit = nullptr;
    QLabel* Label3 = nullptr;
    TRadioGroup* CheckImages = nullptr;
    QLabel* Label4 = nullptr;
    QListWidget* CheckTexts = nullptr;
    QLineEdit* SubTextEdit = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    TSaveOptions SaveOptions;
    std::unique_ptr<TPageBitmap> theBm;
    std::string PageFileName;
    TRect ImageRect1{};
    TRect ImageRect2{};
    // The text lines of the last page, the title lines first.
    std::vector<std::string> PageLines;
    std::int32_t TitleLines = 0;

    static constexpr const char* PageFont = "DejaVu Serif";
    static constexpr TColor32 FrameColor = 0xFF646464u;
    static constexpr TColor32 TextColor = 0xFF000000u;
    // What a new page holds before anything is drawn on it: opaque white, so the
    // curves stand on white as on screen, also in formats without transparency.
    static constexpr TColor32 PageBackColor = 0xFFFFFFFFu;

    // The save dialog: the chosen path, or nothing when cancelled. A modal file
    // dialog unless replaced (tests replace it so that nothing blocks).
    std::function<std::optional<std::string>()> ExecuteSaveDialog;
    // A modal message box unless replaced.
    std::function<void(const QString&)> ShowMessage;

    void OnActivate();
    void ImagesClick();
    void TextsItemClick(int Index);
    void ClickOK();
    void Cancelled();
    void Close();
    void SaveImages();
    void PrepareTextsBitmapAndRects();
    // Draws the chosen images into their rectangles of the page; false when the user
    // stopped the drawing.
    bool DrawImages();

    // Appends the lines of Text, broken to Width pixels in the page's current
    // font, to Lines; every line after the first starts with Indent blanks.
    static void ComputeLongFormula(std::vector<std::string>& Lines, const TPageBitmap& Page,
                                   const std::string& Text, std::int32_t Width, std::int32_t Indent);
    // The path a page is saved to: the chosen one, with ".png" appended unless its
    // fourth character from the end is a ".".
    static std::string PageFileNameFor(const std::string& Chosen);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void ReadOptions();
    void AppendInputData(std::vector<std::string>& Lines, const TPageBitmap& Page) const;
    std::optional<std::string> RunSaveDialog();
    void Report(const QString& Message);
    // The export asked during a computation, once it has ended.
    void ExportWaited();

    // Set while the export runs: the return from its file dialog activates the
    // window again, and that must not empty the title the page is about to use.
    bool Exporting = false;
    // OK was pressed while a computation ran: the export waits for its end.
    bool ExportWaiting = false;
};

extern TImagesToSave* ImagesToSave;

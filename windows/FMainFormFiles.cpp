// The main window's file commands, the save question before an equation is
// discarded, closing and quitting, and the Edit menu's commands on plane curves.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QThread>
#include <stdexcept>

#include "equations/FOde.h"
#include "equations/FOdeFile.h"
#include "equations/FOdeImplicit.h"
#include "equations/FOdeNf.h"
#include "equations/FSurface.h"
#include "formula/VectorTools.h"
#include "windows/FGPicker.h"
#include "windows/FMainForm.h"
#include "windows/FYesNotCancel.h"
#include "windows/TCanvasPanel.h"
#include "windows/TPaintBox32.h"
#include "windows/TWholeLinesBox.h"

namespace {

std::string NameWithoutDirectory(const std::string& Path) {
    const std::size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The folder of Path, or the nearest one above it that exists: a save dialog shown in a
// folder that is gone would save elsewhere than it shows.
std::string NearestExistingFolder(const std::string& Path) {
    QFileInfo folder(QFileInfo(QString::fromStdString(Path)).absolutePath());
    while (!folder.isDir() && !folder.isRoot())
        folder.setFile(folder.absolutePath());
    return folder.absoluteFilePath().toStdString();
}

} // namespace

void PrepareFileDialog(QFileDialog& Dialog, const TFileDialogRequest& Request) {
    Dialog.setAcceptMode(Request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening takes only a file that exists; saving asks before it replaces one.
    Dialog.setFileMode(Request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    Dialog.setSizeGripEnabled(true);
    Dialog.setWindowTitle(QString::fromStdString(Request.Title));
    Dialog.setNameFilters(Request.NameFilters);
    if (!Request.Directory.empty()) Dialog.setDirectory(QString::fromStdString(Request.Directory));
    if (!Request.FileName.empty()) Dialog.selectFile(QString::fromStdString(Request.FileName));
    Dialog.setDefaultSuffix(QString::fromStdString(Request.DefaultSuffix));
}

std::optional<std::string> RunFileDialog(const TFileDialogRequest& Request) {
    QFileDialog dialog(QApplication::activeWindow());
    PrepareFileDialog(dialog, Request);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first().toStdString();
}

void ShowFileErrorBox(const std::string& Message) {
    ShowWholeLinesBox(QApplication::activeWindow(), QMessageBox::NoIcon, QString::fromStdString(Message));
}

void TerminateProgram() {
    // Not quit(): that closes every window first, and the main window would ask its
    // question again. Without a running loop there is nothing to end, and exit() would
    // leave the next loop ended before it starts.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

TFileUi& FileUiDefaults() {
    static TFileUi defaults{AskYesNotCancel, RunFileDialog, ShowFileErrorBox, TerminateProgram};
    return defaults;
}

void TMainForm::ConnectFileCommands() {
    FileUi = FileUiDefaults();
    connect(Open1, &QAction::triggered, this, [this] { OpenFile(); });
    connect(Save1, &QAction::triggered, this, [this] { OnSaveODE(); });
    connect(SaveAs1, &QAction::triggered, this, [this] { OnSaveAsODE(); });
    connect(Quit1, &QAction::triggered, this, [this] { OnQuit(); });
    connect(DropLastCurve2DItem, &QAction::triggered, this, [this] { DropLastCurve2D(); });
    connect(DeleteSolCurves, &QAction::triggered, this, [this] { RefreshCurves(); });
    connect(DeleteDiscriminant1, &QAction::triggered, this, [this] { OnDeleteDiscriminant(); });
    connect(DeleteAuxCurves, &QAction::triggered, this, [this] { OnDeleteAuxCurves(); });
}

bool TMainForm::SaveQuestionLetsGoOn() {
    int answer = TYesNotCancel::mrCancel;
    try {
        if (FileUi.AskSave) answer = FileUi.AskSave();
    } catch (const std::exception& e) {
        Inform(e.what(), true);
        answer = TYesNotCancel::mrCancel;
    }
    switch (answer) {
    case TYesNotCancel::mrYes:
        OnSaveODE();
        return Saved;
    case TYesNotCancel::mrNo:
        return true;
    default:
        return false;
    }
}

bool TMainForm::CloseCurrentODE() {
    if (Busy || Computing()) return false;
    if (!OdeLoaded || Saved) return true;
    return SaveQuestionLetsGoOn();
}

void TMainForm::OnCloseQueryClick(bool& CanClose) {
    if (Busy || Computing()) return;
    CanClose = OdeLoaded && !Saved ? SaveQuestionLetsGoOn() : true;
}

void TMainForm::OnQuit() {
    if (Busy || Computing()) return;
    bool canClose = false;
    OnCloseQueryClick(canClose);
    if (canClose && FileUi.Terminate) FileUi.Terminate();
}

void TMainForm::ApplyFileTexts() {
    const std::int32_t k = OdeKind;
    const auto text = [this](std::size_t i) { return QString::fromStdString(InputTexts[i]); };
    f1Memo->setPlainText(text(1));
    uMinEdit->setText(text(2));
    uMaxEdit->setText(text(3));
    vMinEdit->setText(text(4));
    vMaxEdit->setText(text(5));
    if (HasBound(k)) {
        wMaxEdit->setEnabled(true);
        wMaxEdit->setText(text(6));
    }
    pEdit->setText(text(7));
    qEdit->setText(text(8));
    if (k >= 0 && k < 4) {
        F2Label->setVisible(true);
        f2Memo->setVisible(true);
        f2Memo->setPlainText(text(9));
    }
}

namespace {

// The colour settings and the camera a kind-6 file carries, into the colour window and
// the surface, where the rest of the opening takes them from.
void ApplySurfaceSettings(const TSurfaceSettings& s) {
    if (gPicker) {
        for (std::size_t i = 0; i < s.Sliders.size(); ++i)
            gPicker->Sliders[i].Value = s.Sliders[i];
        gPicker->CurvesHSPoint = s.CurvesHSPoint;
        gPicker->BackHSPoint = s.BackHSPoint;
        gPicker->CurvesMeterX = s.CurvesMeterX;
        gPicker->BackMeterX = s.BackMeterX;
    }
    if (Surface) {
        Surface->U = s.U;
        Surface->V = s.V;
        Surface->W = s.W;
        Surface->Eye = s.Eye;
        Surface->Light = s.Light;
        Surface->Zoom = s.Zoom;
    }
}

TSurfaceSettings CurrentSurfaceSettings() {
    TSurfaceSettings s;
    if (gPicker) {
        for (std::size_t i = 0; i < s.Sliders.size(); ++i)
            s.Sliders[i] = gPicker->Sliders[i].Value;
        s.CurvesHSPoint = gPicker->CurvesHSPoint;
        s.BackHSPoint = gPicker->BackHSPoint;
        s.CurvesMeterX = gPicker->CurvesMeterX;
        s.BackMeterX = gPicker->BackMeterX;
    }
    if (Surface) {
        s.U = Surface->U;
        s.V = Surface->V;
        s.W = Surface->W;
        s.Eye = Surface->Eye;
        s.Light = Surface->Light;
        s.Zoom = Surface->Zoom;
    }
    return s;
}

} // namespace

void TMainForm::OpenFile() {
    if (Busy || Computing() || !CloseCurrentODE()) return;
    // From here the current equation counts as closed, also if the dialog is
    // cancelled. A file that cannot be read changes nothing, though, and gives
    // the equation back.
    const bool wasLoaded = OdeLoaded;
    OdeLoaded = false;
    bool readerDone = false;
    try {
        TFileDialogRequest request;
        request.Title = resstrings::eopenfile;
        request.NameFilters = resstrings::NameFilters(resstrings::evelmorafilter);
        const std::optional<std::string> chosen =
            FileUi.AskFileName ? FileUi.AskFileName(request) : std::nullopt;
        if (!chosen) return;

        TEquationFile file;
        const std::int32_t code = LoadEquation(*chosen, file);
        if (code != 0) {
            OdeLoaded = wasLoaded;
            if (FileUi.ShowError) FileUi.ShowError(FileErrorText(code));
            return;
        }
        readerDone = true;
        if (file.Kind == 6 && file.HasSurfaceSettings) ApplySurfaceSettings(file.Kind6.Settings);
        FileName = *chosen;
        ApplyFileTexts();
        AdjustMenus();
        AdjustInputPanelAfterOpening();

        ResetForNewEquation();

        OdeLoaded = ReadForm(true);
        if (!OdeLoaded) throw std::runtime_error(resstrings::eerroronreadingfile);
        if (CurrentOde) CurrentOde->SetBounds(MinCorner, MaxCorner);
        StopRequested = false;

        if (gPicker) {
            gPicker->show();
            gPicker->UpdateAll();
            gPicker->DrawHSandMeters();
        }

        if (OdeKind == 6 && Surface) {
            // The camera read from the file, or without one in the file the view the user
            // has, is kept; only where no view was ever made is there a new one.
            {
                WatchScope watch(*this);
                if (Surface->HasView())
                    Surface->InitKeepView(SurfaceBack.get(), MinCorner, MaxCorner);
                else
                    Surface->Init(SurfaceBack.get(), MinCorner, MaxCorner, 1);
            }
            SurfaceReady = ComputeSurface();
            SurfaceBox->repaint();
        }

        // The curves and the discriminant come from the file; nothing is traced.
        PaintCurves();
        Curves->repaint();
        setWindowTitle(
            QString::fromStdString(VectorTools::StripExtension(NameWithoutDirectory(FileName), "qzt")));
        Saved = true;
        AdjustMenus();
    } catch (const std::exception& e) {
        Inform(e.what(), true);
        // Before the reader took the file nothing has changed.
        OdeLoaded = readerDone ? false : wasLoaded;
        if (readerDone) {
            AdjustMenus();
            PaintCurves();
            Curves->repaint();
        }
    }
}

void TMainForm::OnSaveODE() {
    if (Busy || Computing() || !OdeLoaded || Saved) return;
    if (FileName.empty()) {
        OnSaveAsODE();
        return;
    }
    WriteEquation();
    // A failed write leaves the equation unsaved, and Save offered.
    Save1->setEnabled(!Saved);
}

void TMainForm::OnSaveAsODE() {
    if (Busy || Computing() || !OdeLoaded) return;
    TFileDialogRequest request;
    request.Save = true;
    request.Title = "Save File";
    request.NameFilters = resstrings::NameFilters(resstrings::evelmorafilter);
    // The file the equation belongs to, ".qzt" included: the caption after an open has
    // no ".qzt", and a name of another dot would get none back from the dialog.
    request.FileName = FileName.empty() ? windowTitle().toStdString() : NameWithoutDirectory(FileName);
    request.DefaultSuffix = "qzt";
    if (!FileName.empty()) request.Directory = NearestExistingFolder(FileName);
    std::optional<std::string> chosen;
    try {
        if (FileUi.AskFileName) chosen = FileUi.AskFileName(request);
    } catch (const std::exception& e) {
        Inform(e.what(), true);
        return;
    }
    if (!chosen || chosen->empty()) return;
    FileName = *chosen;
    WriteEquation();
    setWindowTitle(QString::fromStdString(NameWithoutDirectory(FileName)));
}

void TMainForm::WriteEquation() {
    TKind6Data kind6;
    const TKind6Data* extra = nullptr;
    if (auto* ode = dynamic_cast<const TOdeNf*>(CurrentOde.get())) {
        kind6.Curves3D = FileCurvesOf(ode->Curves3D);
        kind6.Discriminant3D = FileCurvesOf(ode->Discriminant3D);
        kind6.Settings = CurrentSurfaceSettings();
        extra = &kind6;
    }
    std::string kept;
    const std::int32_t code = SaveEquation(FileName, extra, &kept);
    if (code != 0 && FileUi.ShowError) FileUi.ShowError(FileErrorText(code, kept));
}

void TMainForm::DropLastCurve2D() {
    if (Busy || Computing()) return;
    if (CurrentOde && CurrentOde->DropLastCurve()) MarkUnsaved();
    PaintCurves();
    update();
}

void TMainForm::ClearCurveLists(bool Solutions, bool Discriminant, bool Auxiliary) {
    // Clearing what a running computation appends to would pull its lists away.
    if (Busy || Computing()) return;
    if (CurrentOde && CurrentOde->Clear(Solutions, Discriminant, Auxiliary)) MarkUnsaved();
    PaintCurves();
    Curves->repaint();
}

void TMainForm::RefreshCurves() {
    ClearCurveLists(true, false, false);
}

void TMainForm::OnDeleteDiscriminant() {
    ClearCurveLists(false, true, false);
}

void TMainForm::OnDeleteAuxCurves() {
    ClearCurveLists(false, false, true);
}

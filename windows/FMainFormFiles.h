#pragma once
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class QFileDialog;

// What the main window asks of a file dialog.
struct TFileDialogRequest {
    bool Save = false;
    std::string Title;
    QStringList NameFilters;
    std::string FileName;      // proposed name; empty for none
    std::string Directory;     // initial folder; empty leaves the dialog's own
    std::string DefaultSuffix; // added when the user types no extension; without the dot
};

// Sets up a dialog for Request: mode, title, filters, name, folder, suffix.
void PrepareFileDialog(QFileDialog& Dialog, const TFileDialogRequest& Request);
// Runs a modal dialog for Request; the chosen path, or nothing when cancelled.
std::optional<std::string> RunFileDialog(const TFileDialogRequest& Request);
// The modal message box of the equation file's errors.
void ShowFileErrorBox(const std::string& Message);
// Ends the program: the event loop stops after the current event.
void TerminateProgram();

// The modal parts of the file commands, replaceable so that they can be driven
// without a user: the save question, the file dialogs, the error box and the
// end of the program.
struct TFileUi {
    std::function<int()> AskSave;
    std::function<std::optional<std::string>(const TFileDialogRequest&)> AskFileName;
    std::function<void(const std::string&)> ShowError;
    std::function<void()> Terminate;
};

// What every new main window starts with: the real dialogs and the
// application's quit.
TFileUi& FileUiDefaults();

/*
 * Catches exceptions thrown from event dispatch and reports their message through the replaceable
 * ShowException hook. When no hook is set, the message goes to a critical box over the active
 * window.
 */
#include "windows/TApplication.h"

#include <exception>

#include "platform/FileWriter.h"
#include "windows/TWholeLinesBox.h"

std::function<void(const QString&)> TApplication::ShowException;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    IgnoreFileSizeSignal();
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    QString message;
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    ReportException(message);
    // The failed event counts as not handled.
    return false;
}

void TApplication::ReportException(const QString& Message) {
    if (ShowException)
        ShowException(Message);
    else
        ShowWholeLinesBox(QApplication::activeWindow(), QMessageBox::Critical, Message);
}

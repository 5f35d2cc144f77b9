#pragma once
#include <QApplication>
#include <functional>

// The application object. An exception that escapes an event handler is shown
// in a message box and the program goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* Receiver, QEvent* Event) override;

    // Shows the message of an escaped exception; a modal message box unless
    // replaced (tests replace it to read the message).
    static std::function<void(const QString&)> ShowException;
    // Shows Message as an escaped exception is shown; for handlers that catch
    // their own exceptions.
    static void ReportException(const QString& Message);
};

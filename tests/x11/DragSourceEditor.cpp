// Another program's text editor for the tests on a real X server: a window named "Editor"
// at 1250, 500 that holds the text given, all of it selected, and writes what it holds to
// the file given whenever that changes. Its selection dragged elsewhere moves by default,
// as in any editor.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) return 2;
    QPlainTextEdit editor(QString::fromLocal8Bit(argv[1]));
    const QString kept = QString::fromLocal8Bit(argv[2]);
    const auto keep = [&] {
        QFile file(kept);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(editor.toPlainText().toUtf8());
    };
    QObject::connect(&editor, &QPlainTextEdit::textChanged, keep);
    keep();
    editor.setWindowTitle("Editor");
    editor.setGeometry(1250, 500, 300, 150);
    editor.selectAll();
    editor.show();
    return app.exec();
}

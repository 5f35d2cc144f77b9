// Leaks on purpose, for leak-canary.sh, once along each way Qt calls the program's code.
// LeakSanitizer follows a stack by frame pointers, which Qt's libraries do not keep, so a
// leak's stack stops at the first Qt frames above our code: suppressing one of Qt's
// libraries as a whole hides every leak made along the ways that pass through it.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

class TLeakyWidget : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override {
        // Called from libQt6Widgets, as every handler of a window is.
        new char[1001];
        // A picture never freed: its pixels, 16384 bytes, are allocated inside libQt6Gui.
        new QImage(64, 64, QImage::Format_ARGB32);
        QTimer::singleShot(0, this, &TLeakyWidget::Tick);
    }

private:
    void Tick() {
        // Called from libQt6Core, as every timer and menu command is.
        new char[1002];
        QApplication::quit();
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TLeakyWidget widget;
    const QPointF at(1, 1);
    QApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonPress, at, at, at,
                                                     Qt::LeftButton, Qt::LeftButton,
                                                     Qt::NoModifier));
    return app.exec();
}

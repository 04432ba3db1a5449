// The peer of bench_startup: a bare Qt Widgets window of the main window's size, nothing else
// linked. bench_startup starts it and the program in turn and compares the two.
#include "FirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(306, 57);
    bench::FirstPaint paint;
    window.installEventFilter(&paint);
    window.show();
    return app.exec();
}

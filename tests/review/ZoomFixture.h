#pragma once

// Small page files and zoom windows for the zoom window's tests.

#include "platform/imageview/AnnotatedImageView.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/PageCodec.h"
#include "review/TF_Zoom.h"
#include "support/Files.h"
#include "support/ModalAnswerer.h"
#include "support/Pictures.h"

#include "ui_TF_Zoom.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace zoomtest {

// A page with four coloured quarters (red, green / blue, white), so that turns show.
inline QImage QuarterPage(int w = 60, int h = 40)
{
    return Pictures::PureQuarters(w, h);
}

inline QImage Plain(const QColor &color, int w = 60, int h = 40)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Writes a page in the format its name says (JPEG and PNG through the page codec).
inline QString WritePage(const QString &path, const QImage &image)
{
    QDir().mkpath(QFileInfo(path).path());
    ImageFile::Save(image, path);
    return path;
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Waits (bounded) until the page the window asked for last has come in from its worker.
inline bool PageArrived(TF_Zoom *zoom, int timeoutMs = 10000)
{
    return QTest::qWaitFor([zoom] { return !zoom->ui->ImageEnVect1->isLoading(); }, timeoutMs);
}

// Opens a zoom window as the image browser does: no owner, the two fields, shown.
inline TF_Zoom *OpenZoom(const QString &path, const QString &number = QStringLiteral("12"))
{
    auto *zoom = new TF_Zoom();
    zoom->PathZoom = path;
    zoom->ShomareParvandeZoom = number;
    zoom->show();
    PageArrived(zoom);
    return zoom;
}

inline void CloseAllZoomWindows()
{
    // Menus are top-level widgets owned by the windows: they go with them.
    QList<QPointer<TF_Zoom>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *zoom = qobject_cast<TF_Zoom *>(w))
            windows << zoom;
    for (const QPointer<TF_Zoom> &zoom : windows)
        delete zoom.data();
}

// A dossier folder of its own for every test, and its boxes answered. Test classes derive from it
// beside QObject, call beginSession() in init() and endSession() in cleanup().
class ZoomSession {
protected:
    std::unique_ptr<QTemporaryDir> base;
    QString folder; // a dossier folder holding pages
    // Answers every box; a test that expects boxes says how many.
    std::unique_ptr<ModalAnswerer> answers;

    QString page(const QString &name, const QImage &image = QuarterPage())
    {
        return WritePage(folder + u'/' + name, image);
    }

    void beginSession()
    {
        base = std::make_unique<QTemporaryDir>();
        folder = base->path() + QStringLiteral("/0-9999/0-99/12");
        QDir().mkpath(folder);
        answers = std::make_unique<ModalAnswerer>();
    }

    // Closes every zoom window; given a count, the boxes shown must have been that many.
    void endSession(qsizetype boxesExpected = -1)
    {
        CloseAllZoomWindows();
        if (boxesExpected >= 0)
            QVERIFY2(answers->texts.size() == boxesExpected, qPrintable(answers->texts.join(" | ")));
        answers.reset();
        base.reset();
    }
};

// The same with one zoom window open on a page.
class ZoomWindowSession : public ZoomSession {
protected:
    QPointer<TF_Zoom> zoom;
    AnnotatedImageView *view = nullptr;

    // A window on a page, at 100 %, its picture's top left in the view's top left corner area.
    void open(const QString &path)
    {
        zoom = OpenZoom(path);
        QVERIFY(QTest::qWaitForWindowActive(zoom));
        QVERIFY(PageArrived(zoom));
        view = zoom->ui->ImageEnVect1;
        zoom->SpeedButton7Click();
    }
};

inline bool Near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QString Describe(const QColor &c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Mouse drags on the view, given in image coordinates.
inline QPoint ViewPoint(AnnotatedImageView *view, const QPointF &imagePoint)
{
    return view->mapFromImage(imagePoint).toPoint();
}

inline void Drag(AnnotatedImageView *view, const QPointF &from, const QPointF &to, int steps = 4,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *port = view->viewport();
    QTest::mousePress(port, Qt::LeftButton, modifiers, ViewPoint(view, from));
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(port, ViewPoint(view, from + (to - from) * (double(i) / steps)));
    QTest::mouseRelease(port, Qt::LeftButton, modifiers, ViewPoint(view, to));
}

inline void Click(AnnotatedImageView *view, const QPointF &at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, ViewPoint(view, at));
}

} // namespace zoomtest

#include "StartUp.h"

#include "app/TF_About.h"
#include "app/TF_Main.h"
#include "app/TF_ShowSaved.h"
#include "database/TF_Grid.h"
#include "database/TF_Settings.h"
#include "database/TF_Update.h"
#include "platform/ui/Application.h"
#include "platform/ui/StyleManager.h"
#include "platform/ui/WindowMemory.h"
#include "review/TF_PrintCustom.h"
#include "review/TF_View.h"
#include "review/TF_Zoom.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QTimer>

void ApplyApplicationSettings()
{
    // The forms are laid out for Tahoma, which Linux desktops lack. Liberation Sans is about as wide,
    // so captions fit their controls; it has no Arabic script, and Persian text takes the next face
    // that has it: Noto Sans Arabic UI, drawn for screens and sized like Tahoma's Persian.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans Arabic UI"),
                                QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    StyleManager::TrySetStyle(QStringLiteral("Amethyst Kamri"));
    Application::SetTitle(QStringLiteral("Tarvok"));
}

void PreparePersianText()
{
    // The first Persian text of a run in a font makes Qt ask fontconfig for fallback faces with
    // Arabic script (a sort of every font on the system), once per font. Asked here, while nobody
    // waits, for the fonts of the Persian windows and their menus: the first image browser then
    // opens as fast as the next ones.
    const QString sample = QStringLiteral("نمایش پرونده شماره ۱۲۳");
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    for (const QFont &font :
         {QApplication::font(), QApplication::font("QMenuBar"), QApplication::font("QMenu"), tahoma})
        QFontMetrics(font).boundingRect(sample);
}

void PrepareBrowserWindow()
{
    // What Qt builds once a run for a kind of window (its widgets polished under the style sheet,
    // its captions' glyphs, its icons at their sizes) is built here on a browser nobody sees: it is
    // drawn into a picture and dropped. Never shown, it reads no folder.
    TF_View view;
    QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&picture);
}

void PrepareZoomWindow()
{
    // The same for the zoom window, whose menus and tool strip are most of its first opening.
    TF_Zoom zoom;
    QImage picture(zoom.size(), QImage::Format_ARGB32_Premultiplied);
    zoom.render(&picture);
}

void PrepareFirstUse()
{
    // Each step is its own turn of the message loop, so that a window waiting to be drawn is not
    // held for all of them.
    QTimer::singleShot(0, qApp, &PreparePersianText);
    // 16 MB: the pictures of a few maximised windows.
    QTimer::singleShot(0, qApp, [] { ReserveWindowMemory(16u << 20); });
    QTimer::singleShot(0, qApp, &PrepareBrowserWindow);
    QTimer::singleShot(0, qApp, &PrepareZoomWindow);
}

void CreateWindows()
{
    new TF_Main;
    CreateOtherWindows();
}

void CreateOtherWindows()
{
    new TF_About(F_Main);
    new TF_ShowSaved(F_Main);
    new TF_Settings(F_Main);
    F_Main->ShowPendingSettings(); // a connection may have failed inside a box of the main window's creation
    new TF_Grid(F_Main);
    new TF_PrintCustom(F_Main);
    new TF_Update(F_Main);
}

int RunTarvok(int argc, char **argv, const std::function<void(QWidget *)> &mainWindowMade)
{
    KeepWindowMemory();
    Application app(argc, argv);
    // Closing the main window ends the run, whatever other window is open.
    app.setQuitOnLastWindowClosed(false);
    ApplyApplicationSettings();
    CreateWindows();
    if (mainWindowMade)
        mainWindowMade(F_Main);
    F_Main->show();
    PrepareFirstUse();
    const int result = app.exec();
    delete F_Main;
    return result;
}

/*
 * Gives the report's dialogs their shared frame: window flags, a layout with no margins, a tool
 * bar on top, and a size taken from the primary screen.
 */
#include "ReportWindow.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace report {

ReportWindowFrame FrameReportWindow(QDialog &dialog, Qt::ToolButtonStyle buttonStyle)
{
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint);
    dialog.setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(&dialog);
    // Zero margins and spacing let the tool bar and the content below it reach the window edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *toolbar = new QToolBar(&dialog);
    toolbar->setToolButtonStyle(buttonStyle);
    layout->addWidget(toolbar);
    return {layout, toolbar};
}

void SizeToScreen(QDialog &dialog)
{
    // With no primary screen, the dialog keeps its current size.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        dialog.resize(screen->availableGeometry().size() * 0.85);
}

} // namespace report

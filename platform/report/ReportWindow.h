#pragma once

#include <QToolBar>
#include <QVBoxLayout>

class QDialog;

namespace report {

// The frame the report's own windows (preview, designer) share: a right-to-left dialog with the
// window buttons and a size grip, and a tool bar across the top. The rest goes below the tool bar
// in the layout returned.
struct ReportWindowFrame {
    QVBoxLayout *layout;
    QToolBar *toolbar;
};
ReportWindowFrame FrameReportWindow(QDialog &dialog, Qt::ToolButtonStyle buttonStyle);

// Most of the screen, so a whole page can be seen.
void SizeToScreen(QDialog &dialog);

} // namespace report

#pragma once

#include "platform/imaging/ImageEdits.h"

#include <QDialog>
#include <functional>

class AnnotatedImageView;
class QLabel;
class QTimer;

// The dialogs of the ready-made picture commands. Each returns false when the operator cancels.
// Their controls carry object names, so that a test can fill them in.
namespace ImageDialogs {

// "Custom Rotate...": an angle in degrees, counter-clockwise positive.
bool AskRotation(QWidget *parent, double &angle);
// "Resize Image": the new size, the proportions kept unless the operator unlocks them.
bool AskSize(QWidget *parent, const QSize &current, QSize &size);
// The three retouching dialogs show the picture before and after on a small copy.
bool AskColorAdjustment(QWidget *parent, const QImage &picture, ImageEdits::ColorAdjustment &adjustment);
bool AskRetouch(QWidget *parent, const QImage &picture, ImageEdits::Retouch &retouch);
bool AskEffect(QWidget *parent, const QImage &picture, ImageEdits::Effect &effect, int &strength);
// "Save Properties...": what saving writes for this picture, and its resolution, which the
// operator may change (it sets the inch and millimetre units and the printed size).
void ShowProperties(QWidget *parent, AnnotatedImageView *view);

// A dialog with a before/after preview of an edit on a small copy of the picture.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    PreviewDialog(QWidget *parent, const QString &title, const QImage &picture);
    // The edit to preview; called again whenever a control changes (see schedulePreview).
    std::function<QImage(const QImage &)> edit;
    void schedulePreview();
    QWidget *controls; // where the subclass puts its controls

private:
    void updatePreview();
    QImage sample;
    QLabel *after;
    QTimer *delay;
};

} // namespace ImageDialogs

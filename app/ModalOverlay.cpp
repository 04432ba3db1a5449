#include "ModalOverlay.h"

#include "platform/ui/Error.h"
#include "platform/ui/WindowPlacement.h"

#include <QDialog>
#include <QPainter>
#include <memory>

namespace {

// Black at 150 of 255: the owner shows through, darkened.
constexpr double overlayOpacity = 150.0 / 255.0;

// A tool window of the owner's: a window manager keeps a window's own tool windows above it, where
// a parentless one would sink below the owner as soon as the dialog raises its parent.
class DimLayer : public QWidget {
public:
    explicit DimLayer(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint)
    {
        setObjectName(QLatin1String(ModalOverlayName));
        // Painted black below, whatever the style sheet says about windows.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowOpacity(overlayOpacity);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::black); }
};

} // namespace

int ShowModalDimmed(QWidget *Owner, QWidget *Form, bool Centre)
{
    auto overlay = std::make_unique<DimLayer>(Owner->window());
    // Frameless, so its geometry is its outer rectangle: that of the owner's frame.
    const QRect owner = Owner->frameGeometry();
    overlay->setGeometry(owner);
    overlay->show();

    if (Centre) {
        // Again once the form has its frame: a hidden window's outer size is its inner one.
        PlaceByFrame(Form, [Form, owner] {
            const QRect form = Form->frameGeometry();
            Form->move(owner.left() + owner.width() / 2 - form.width() / 2,
                       owner.top() + owner.height() / 2 - form.height() / 2);
        });
    }

    auto *dialog = qobject_cast<QDialog *>(Form);
    if (!dialog)
        throw Error(QStringLiteral("%1 cannot be shown modally").arg(Form->metaObject()->className()));
    // Qt would quietly make a shown window modal without blocking anything behind it.
    if (dialog->isVisible())
        throw Error(QStringLiteral("Cannot make a visible window modal"));
    return dialog->exec();
}

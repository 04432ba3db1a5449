#include "ModalOverlay.h"

#include "platform/ui/Error.h"

#include <QDialog>
#include <QPainter>
#include <memory>

namespace {

// Black at 150 of 255: the owner shows through, darkened.
constexpr double overlayOpacity = 150.0 / 255.0;

class DimLayer : public QWidget {
public:
    DimLayer() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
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
    auto overlay = std::make_unique<DimLayer>();
    // Frameless, so its geometry is its outer rectangle: that of the owner's frame.
    const QRect owner = Owner->frameGeometry();
    overlay->setGeometry(owner);
    overlay->show();

    if (Centre) {
        const QRect form = Form->frameGeometry();
        Form->move(owner.left() + owner.width() / 2 - form.width() / 2,
                   owner.top() + owner.height() / 2 - form.height() / 2);
    }

    auto *dialog = qobject_cast<QDialog *>(Form);
    if (!dialog)
        throw Error(QStringLiteral("%1 cannot be shown modally").arg(Form->metaObject()->className()));
    // Qt would quietly make a shown window modal without blocking anything behind it.
    if (dialog->isVisible())
        throw Error(QStringLiteral("Cannot make a visible window modal"));
    return dialog->exec();
}

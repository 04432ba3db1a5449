#include "ModalOverlay.h"

#include "platform/core/Error.h"
#include "platform/ui/WindowPlacement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <memory>

#include <xcb/xcb.h>

namespace {

// Black at 150 of 255: the owner shows through, darkened.
constexpr double overlayOpacity = 150.0 / 255.0;

// Whether an X compositing manager draws translucent windows. Without one (a plain window manager
// such as openbox) a window's opacity is ignored and the layer would hide the owner in black.
bool translucentWindowsDrawn()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(xcb_setup_roots_iterator(xcb_get_setup(c)).index);
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.constData()), nullptr);
    if (!atom)
        return true;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool drawn = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return drawn;
}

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

    // Where nothing blends the layer with what lies below, it shows that picture darkened itself.
    void coverPicture(const QRect &area)
    {
        if (translucentWindowsDrawn())
            return;
        if (QScreen *screen = window()->screen())
            below = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (below.isNull()) {
            p.fillRect(rect(), Qt::black);
            return;
        }
        p.drawPixmap(rect(), below);
        p.fillRect(rect(), QColor(0, 0, 0, qRound(overlayOpacity * 255)));
    }

private:
    QPixmap below;
};

} // namespace

int ShowModalDimmed(QWidget *Owner, QWidget *Form, bool Centre)
{
    auto overlay = std::make_unique<DimLayer>(Owner->window());
    // Frameless, so its geometry is its outer rectangle: that of the owner's frame.
    const QRect owner = OuterFrame(Owner);
    overlay->setGeometry(owner);
    overlay->coverPicture(owner);
    overlay->show();

    if (Centre) {
        // Again once the form has its frame: a hidden window's outer size is its inner one.
        PlaceByFrame(Form, [Form, owner] {
            const QRect form = OuterFrame(Form);
            MoveOuterFrame(Form, QPoint(owner.left() + owner.width() / 2 - form.width() / 2,
                                        owner.top() + owner.height() / 2 - form.height() / 2));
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

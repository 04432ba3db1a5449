/*
 * Keeps the annotation objects of one picture in an owning vector, bottom to top, together with a
 * list of raw pointers to the selected ones, and reports edits through the changed,
 * selectionChanged and objectRemoved signals. Each object added gets the next integer handle, so
 * that tools can refer to an object by handle across edits. snapshot and restore copy the objects
 * together with their handles for undo. Removal drops an object from the selection before
 * destroying it. merged paints the objects into a copy of a picture through the same paint calls
 * the view uses.
 */
#include "VectorLayer.h"

#include <QPainter>
#include <QTransform>

namespace vect {

VectorLayer::VectorLayer(QObject *parent) : QObject(parent) {}

VectorLayer::~VectorLayer() = default;

VectorObject *VectorLayer::find(int handle) const
{
    // A linear search that returns the first object with this handle, or null for a handle not in
    // the layer.
    for (const auto &object : objects)
        if (object->objectHandle == handle)
            return object.get();
    return nullptr;
}

int VectorLayer::indexOf(const VectorObject *object) const
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].get() == object)
            return int(i);
    return -1;
}

VectorObject *VectorLayer::objectAt(const QPointF &point, qreal tolerance) const
{
    // Walks from the end because later objects are painted over earlier ones, so the first hit is
    // the topmost.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if ((*it)->contains(point, tolerance))
            return it->get();
    return nullptr;
}

VectorObject *VectorLayer::add(std::unique_ptr<VectorObject> object)
{
    // Handles start at 0 and only count up, so a removed object's handle is not given out again by
    // this layer.
    object->objectHandle = nextHandle++;
    objects.push_back(std::move(object));
    emit changed();
    return objects.back().get();
}

void VectorLayer::remove(VectorObject *object)
{
    const int index = indexOf(object);
    if (index < 0)
        return;
    // Sent while the object is still in the layer and alive, so that receivers can still look it
    // up by its handle.
    emit objectRemoved(object->objectHandle);
    // The pointer leaves the selection before erase destroys the object, so the selection never
    // points at a freed object.
    const bool wasSelected = selection.removeAll(object) > 0;
    objects.erase(objects.begin() + index);
    if (wasSelected)
        emit selectionChanged();
    emit changed();
}

void VectorLayer::removeAll()
{
    if (objects.empty())
        return;
    for (const auto &object : objects)
        emit objectRemoved(object->objectHandle);
    const bool hadSelection = !selection.isEmpty();
    selection.clear();
    objects.clear();
    if (hadSelection)
        emit selectionChanged();
    emit changed();
}

void VectorLayer::touch()
{
    emit changed();
}

void VectorLayer::select(VectorObject *object)
{
    // Rejects null, objects already selected and objects this layer does not own, so the selection
    // only holds pointers into objects, each at most once.
    if (!object || selection.contains(object) || indexOf(object) < 0)
        return;
    selection.append(object);
    emit selectionChanged();
}

void VectorLayer::unselect(VectorObject *object)
{
    if (selection.removeAll(object) > 0)
        emit selectionChanged();
}

void VectorLayer::unselectAll()
{
    if (selection.isEmpty())
        return;
    selection.clear();
    emit selectionChanged();
}

void VectorLayer::rotateAll(qreal angle, const QSize &imageSize)
{
    // The same mapping QImage::transformed uses for the picture, so both land in the same place.
    const QTransform turn = QImage::trueMatrix(QTransform().rotate(-angle), imageSize.width(), imageSize.height());
    transformAll(turn);
}

void VectorLayer::transformAll(const QTransform &matrix)
{
    // An empty layer sends no changed signal.
    if (objects.empty())
        return;
    for (const auto &object : objects)
        object->transform(matrix);
    emit changed();
}

void VectorLayer::paint(QPainter &painter) const
{
    for (const auto &object : objects)
        object->paint(painter);
}

QImage VectorLayer::merged(const QImage &image, bool antialias, bool adaptFormat) const
{
    QImage out = image;
    if (adaptFormat) {
        // Pictures with alpha become premultiplied ARGB32 and all others RGB32, so an 8-bit grey
        // or indexed picture can take coloured strokes.
        const QImage::Format wanted =
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        if (out.format() != wanted)
            out = out.convertToFormat(wanted);
    }
    // Without objects, the copy (converted if asked) is returned unpainted.
    if (objects.empty() || out.isNull())
        return out;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing, antialias);
    painter.setRenderHint(QPainter::TextAntialiasing, antialias);
    paint(painter);
    // Ends the painter before the image is returned, so the image is no longer being painted on
    // when it is copied out.
    painter.end();
    return out;
}

ObjectList VectorLayer::snapshot() const
{
    ObjectList copies;
    copies.reserve(objects.size());
    for (const auto &object : objects) {
        copies.push_back(object->clone());
        // The copy keeps the original's handle, so objects brought back by undo answer to the
        // handles that tools and views already hold.
        copies.back()->objectHandle = object->objectHandle;
    }
    return copies;
}

void VectorLayer::restore(const ObjectList &copies)
{
    const bool hadSelection = !selection.isEmpty();
    // The selected pointers refer to objects that are about to be destroyed, so the selection is
    // emptied first.
    selection.clear();
    objects.clear();
    for (const auto &copy : copies) {
        // Clones again instead of taking the copies over, so the same snapshot can be restored
        // more than once.
        objects.push_back(copy->clone());
        objects.back()->objectHandle = copy->objectHandle;
    }
    if (hadSelection)
        emit selectionChanged();
    emit changed();
}

} // namespace vect

#pragma once

#include "VectorObjects.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <memory>
#include <vector>

namespace vect {

using ObjectList = std::vector<std::unique_ptr<VectorObject>>;

// The objects drawn over one picture, bottom to top, with the selection in the order in which the
// objects were selected and the template for the next object. Needs no widget: the merge into the
// picture and the turns are tested on their own.
class VectorLayer : public QObject {
    Q_OBJECT
public:
    explicit VectorLayer(QObject *parent = nullptr);
    ~VectorLayer() override;

    // The settings the next object drawn takes over.
    ObjectStyle nextObject;

    int count() const { return int(objects.size()); }
    VectorObject *at(int index) const { return objects.at(size_t(index)).get(); }
    VectorObject *find(int handle) const;
    int indexOf(const VectorObject *object) const;
    // The topmost object at a point (image coordinates), or null.
    VectorObject *objectAt(const QPointF &point, qreal tolerance) const;

    // Takes the object over and gives it a handle of its own.
    VectorObject *add(std::unique_ptr<VectorObject> object);
    void remove(VectorObject *object);
    void removeAll();
    // Tells the views that an object changed its geometry, look or text.
    void touch();

    const QList<VectorObject *> &selected() const { return selection; }
    bool isSelected(const VectorObject *object) const { return selection.contains(object); }
    void select(VectorObject *object);
    void unselect(VectorObject *object);
    void unselectAll();

    // Turns every object with the picture: angle in degrees, counter-clockwise, about the picture
    // of the given size (the one before the turn).
    void rotateAll(qreal angle, const QSize &imageSize);
    void transformAll(const QTransform &matrix);

    void paint(QPainter &painter) const;
    // The picture with the objects painted into its pixels. With adaptFormat a picture whose
    // format cannot take the objects' colours (grey, indexed) becomes 32-bit first.
    QImage merged(const QImage &image, bool antialias, bool adaptFormat) const;

    // Copies for undo, and putting them back (the selection is dropped).
    ObjectList snapshot() const;
    void restore(const ObjectList &copies);

signals:
    void changed();
    void selectionChanged();
    // Sent for each object just before it leaves the layer.
    void objectRemoved(int handle);

private:
    ObjectList objects;
    QList<VectorObject *> selection;
    int nextHandle = 0;
};

} // namespace vect

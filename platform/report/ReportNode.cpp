/*
 * Node is one element of the template tree: tag, ordered attributes, text, and owned children that
 * point back to their parent. Beside the attribute text it keeps two mutable caches keyed by
 * attribute name: decoded pictures per reduction, and Graphic values whose hex text is made only
 * when asked for. set and remove clear both caches for that attribute, so no decoding outlives a
 * change, and value returns a graphic's hex in place of the stored text.
 */
#include "ReportNode.h"

#include <algorithm>

namespace report {

// Nodes are freed one at a time from a worklist, so deep trees do not recurse through destructors.
Node::~Node()
{
    // Each node is emptied of its children before it goes, so no destructor calls another.
    std::vector<std::unique_ptr<Node>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        for (auto &child : node->children)
            pending.push_back(std::move(child));
        node->children.clear();
    }
}

bool Node::has(QStringView name) const
{
    return std::any_of(attributes.begin(), attributes.end(), [&](const Attribute &a) { return a.name == name; });
}

// The attribute must exist. For a graphic, its hex wins over the stored text and is encoded once,
// then kept in g.hex.
QString Node::value(QStringView name, const QString &fallback) const
{
    for (const Attribute &a : attributes)
        if (a.name == name) {
            for (GraphicValue &g : graphics)
                if (g.attribute == name) {
                    if (g.hex.isNull())
                        g.hex = EncodePropData(*g.graphic);
                    return g.hex;
                }
            return a.value;
        }
    return fallback;
}

void Node::forget(QStringView attribute)
{
    std::erase_if(pictures, [&](const PictureCache &c) { return c.attribute == attribute; });
    std::erase_if(graphics, [&](const GraphicValue &g) { return g.attribute == attribute; });
}

// An existing attribute keeps its position; a new one goes at the end.
void Node::set(const QString &name, const QString &value)
{
    forget(name);
    for (Attribute &a : attributes)
        if (a.name == name) {
            a.value = value;
            return;
        }
    attributes.append({name, value});
}

void Node::remove(QStringView name)
{
    forget(name);
    attributes.removeIf([&](const Attribute &a) { return a.name == name; });
}

Node *Node::append(std::unique_ptr<Node> child)
{
    return insert(int(children.size()), std::move(child));
}

Node *Node::insert(int index, std::unique_ptr<Node> child)
{
    // Out-of-range indexes are clamped, so -3 inserts first and a large index appends.
    index = std::clamp(index, 0, int(children.size()));
    child->parent = this;
    Node *raw = child.get();
    children.insert(children.begin() + index, std::move(child));
    return raw;
}

// nullptr when child is not a direct child; the taken node loses its parent.
std::unique_ptr<Node> Node::take(Node *child)
{
    const int index = indexOf(child);
    if (index < 0)
        return nullptr;
    std::unique_ptr<Node> taken = std::move(children[size_t(index)]);
    children.erase(children.begin() + index);
    taken->parent = nullptr;
    return taken;
}

int Node::indexOf(const Node *child) const
{
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == child)
            return int(i);
    return -1;
}

// The caches are copied too; the shared_ptrs in graphics point to the same const Graphic objects
// in both trees.
std::unique_ptr<Node> Node::clone() const
{
    auto copy = std::make_unique<Node>(tag);
    copy->attributes = attributes;
    copy->text = text;
    copy->pictures = pictures;
    copy->graphics = graphics;
    for (const auto &child : children)
        copy->append(child->clone());
    return copy;
}

QImage Node::cachedPicture(QStringView attribute, int reduction) const
{
    for (const PictureCache &c : pictures)
        if (c.attribute == attribute && c.reduction == reduction)
            return c.image;
    return {};
}

void Node::cachePicture(QStringView attribute, const QImage &image, int reduction) const
{
    for (PictureCache &c : pictures)
        if (c.attribute == attribute && c.reduction == reduction) {
            c.image = image;
            return;
        }
    pictures.push_back({attribute.toString(), reduction, image});
}

void Node::setGraphic(const QString &attribute, const Graphic &graphic)
{
    set(attribute, QString()); // keeps the attribute's place among the others
    // set has just cleared any earlier entry, so each attribute has at most one graphic. Its hex
    // stays null until value asks for it.
    graphics.push_back({attribute, std::make_shared<const Graphic>(graphic), QString()});
}

// A cache miss parses the stored hex once and keeps that hex alongside, so value never re-encodes
// it.
std::shared_ptr<const Graphic> Node::graphic(QStringView attribute) const
{
    for (const GraphicValue &g : graphics)
        if (g.attribute == attribute)
            return g.graphic;
    if (!has(attribute))
        return nullptr;
    const QString hex = value(attribute);
    bool ok = false;
    Graphic read = ExtractGraphic(hex, &ok);
    if (!ok)
        return nullptr;
    auto shared = std::make_shared<const Graphic>(std::move(read));
    graphics.push_back({attribute.toString(), shared, hex});
    return shared;
}

} // namespace report

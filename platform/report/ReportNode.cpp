#include "ReportNode.h"

#include <algorithm>

namespace report {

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

QString Node::value(QStringView name, const QString &fallback) const
{
    for (const Attribute &a : attributes)
        if (a.name == name)
            return a.value;
    return fallback;
}

void Node::set(const QString &name, const QString &value)
{
    std::erase_if(pictures, [&](const PictureCache &c) { return c.attribute == name; });
    for (Attribute &a : attributes)
        if (a.name == name) {
            a.value = value;
            return;
        }
    attributes.append({name, value});
}

void Node::remove(QStringView name)
{
    std::erase_if(pictures, [&](const PictureCache &c) { return c.attribute == name; });
    attributes.removeIf([&](const Attribute &a) { return a.name == name; });
}

Node *Node::append(std::unique_ptr<Node> child)
{
    return insert(int(children.size()), std::move(child));
}

Node *Node::insert(int index, std::unique_ptr<Node> child)
{
    index = std::clamp(index, 0, int(children.size()));
    child->parent = this;
    Node *raw = child.get();
    children.insert(children.begin() + index, std::move(child));
    return raw;
}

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

std::unique_ptr<Node> Node::clone() const
{
    auto copy = std::make_unique<Node>(tag);
    copy->attributes = attributes;
    copy->text = text;
    copy->pictures = pictures;
    for (const auto &child : children)
        copy->append(child->clone());
    return copy;
}

QImage Node::cachedPicture(QStringView attribute) const
{
    for (const PictureCache &c : pictures)
        if (c.attribute == attribute)
            return c.image;
    return {};
}

void Node::cachePicture(QStringView attribute, const QImage &image) const
{
    for (PictureCache &c : pictures)
        if (c.attribute == attribute) {
            c.image = image;
            return;
        }
    pictures.push_back({attribute.toString(), image});
}

} // namespace report

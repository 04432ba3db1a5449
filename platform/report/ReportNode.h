#pragma once

#include "ReportGraphic.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace report {

struct Attribute {
    QString name;
    QString value;
};

// One element of a template, kept whole: its attributes in file order, its character data and its
// children. Properties the program does not know survive a load and a save untouched, because
// nothing is thrown away; the typed views (ReportObjects.h) only read and write attributes.
class Node {
public:
    explicit Node(QString tag = {}) : tag(std::move(tag)) {}
    // Releases the subtree without recursion, however deep it is.
    ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    QString tag; // the class name, e.g. TfrxMemoView
    QList<Attribute> attributes;
    QString text;
    std::vector<std::unique_ptr<Node>> children;
    Node *parent = nullptr;

    bool has(QStringView name) const;
    QString value(QStringView name, const QString &fallback = {}) const;
    void set(const QString &name, const QString &value);
    void remove(QStringView name);

    QString name() const { return value(u"Name"); }

    Node *append(std::unique_ptr<Node> child);
    Node *insert(int index, std::unique_ptr<Node> child);
    std::unique_ptr<Node> take(Node *child);
    int indexOf(const Node *child) const;

    // A deep copy without a parent. Decoded pictures are shared with the original.
    std::unique_ptr<Node> clone() const;

    // The picture decoded from a PropData attribute, cached until that attribute changes;
    // `reduction` 2, 4 or 8 keeps a smaller decode beside the full one.
    QImage cachedPicture(QStringView attribute, int reduction = 1) const;
    void cachePicture(QStringView attribute, const QImage &image, int reduction = 1) const;

    // A PropData attribute kept as the graphic's own bytes: its hex text (twice the size of the
    // picture) is made only when something reads the attribute, as saving does.
    void setGraphic(const QString &attribute, const Graphic &graphic);
    // The graphic behind a PropData attribute (set so, or read out of its text once); null when
    // the attribute holds none.
    std::shared_ptr<const Graphic> graphic(QStringView attribute) const;

private:
    struct PictureCache {
        QString attribute;
        int reduction;
        QImage image;
    };
    struct GraphicValue {
        QString attribute;
        std::shared_ptr<const Graphic> graphic;
        QString hex; // made on the first read
    };
    void forget(QStringView attribute);
    mutable std::vector<PictureCache> pictures;
    mutable std::vector<GraphicValue> graphics;
};

// Every node below `root` (not `root` itself) in document order.
template <typename F> void ForEachDescendant(Node *root, F &&f)
{
    for (auto &child : root->children) {
        f(child.get());
        ForEachDescendant(child.get(), f);
    }
}

} // namespace report

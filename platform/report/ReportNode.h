#pragma once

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

    // The picture decoded from a PropData attribute, cached until that attribute changes.
    QImage cachedPicture(QStringView attribute) const;
    void cachePicture(QStringView attribute, const QImage &image) const;

private:
    struct PictureCache {
        QString attribute;
        QImage image;
    };
    mutable std::vector<PictureCache> pictures;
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

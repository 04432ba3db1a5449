#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QScrollArea;

// A picture in a control, laid out the way the scanner page needs it:
// - Align client: the control fills its parent (inside a scroll area: the area's viewport);
//   Align none: it keeps its own place and size, and with AutoSize takes the picture's size.
// - Stretch scales the picture to the control; Proportional keeps its proportions and, without
//   Stretch, only scales down a picture that does not fit; Center centres it.
// Mouse presses and moves are passed on with the position in the control's own coordinates.
class ImageControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(Align align READ align WRITE setAlign)
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(bool center READ center WRITE setCenter)
    Q_PROPERTY(bool proportional READ proportional WRITE setProportional)
    Q_PROPERTY(bool stretch READ stretch WRITE setStretch)
public:
    enum Align { AlignNone, AlignClient };
    Q_ENUM(Align)

    explicit ImageControl(QWidget *parent = nullptr);

    QImage picture() const { return image; }
    bool hasPicture() const { return !image.isNull(); }
    void setPicture(const QImage &picture);
    void clearPicture() { setPicture(QImage()); }

    Align align() const { return alignment; }
    void setAlign(Align value);
    bool autoSize() const { return autoSizing; }
    void setAutoSize(bool on);
    bool center() const { return centred; }
    void setCenter(bool on);
    bool proportional() const { return keepProportions; }
    void setProportional(bool on);
    bool stretch() const { return stretched; }
    void setStretch(bool on);

    // Where the picture is drawn, in the control's coordinates; empty without a picture.
    QRect pictureRect() const;

    QSize sizeHint() const override;

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    QScrollArea *scrollArea() const;
    void applyAlign();
    void applyAutoSize();

    QImage image;
    mutable QPixmap scaled; // the picture at the size last drawn
    Align alignment = AlignNone;
    bool autoSizing = false;
    bool centred = false;
    bool keepProportions = false;
    bool stretched = false;
    QWidget *watchedParent = nullptr;
};

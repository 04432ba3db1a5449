#pragma once

#include <QCache>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSize>

class FolderModel;
class ThumbnailLoader;

// The folder thumbnail view: the picture files of one folder as thumbnails, in the order of a
// sort key, with several display styles and multi-selection. Only thumbnails are held (a cache of
// a set number); they are made on worker threads and drawn when they arrive.
class FolderView : public QListView {
    Q_OBJECT
public:
    enum class SortKey { FileName, FileType, FileSize, CreateDate, EditDate, ImageSize };
    enum class DisplayStyle { Thumbnails, LargeThumbnails, List, Details, Column };

    struct Item {
        QString path; // full path
        QString name; // file name with its extension
        qint64 size = 0;
        QDateTime created; // birth time where the file system keeps it, else the last write
        QDateTime modified;
        QSize imageSize; // invalid until read
    };

    // How thumbnails are drawn.
    struct Look {
        QSize thumbnail{140, 140};
        int horizontalGap = 8;
        int verticalGap = 8;
        int outerBorder = 5;
        bool innerBorder = true;
        int bottomTextHeight = 17; // room for the file name below the picture
        int textMargin = 2;
        QColor selection{125, 162, 206};
        QColor selectedBackground{218, 234, 252};
        QColor hoverBackground{229, 243, 255};
        QColor thumbnailBackground = Qt::white;
        QColor outerBorderColour = Qt::white;
        QColor innerBorderColour = Qt::white;
    };

    explicit FolderView(QWidget *parent = nullptr);
    ~FolderView() override;

    // Lists the picture files of `folder` at once (sub-folders are not items); thumbnails follow.
    void SetFolder(const QString &folder);
    QString Folder() const { return folder; }
    // Reads the folder again, keeping the order, the selection and the thumbnails of files that
    // did not change.
    void RefreshFileList();
    // File names the view lists, by extension without regard to case.
    static bool IsPictureFile(const QString &fileName);
    // The file-name order: numbers inside names by value, letters without regard to case.
    static int CompareNames(const QString &a, const QString &b);

    int ImageCount() const { return int(items.size()); }
    QString ImageFileName(int idx) const; // full path; empty when no image stands at idx
    const Item *ImageItem(int idx) const;
    QSize ImageSize(int idx); // from the thumbnail, or read from the file's header
    int IndexOf(const QString &path) const;
    // Where the thumbnail stands in the viewport.
    QRect ThumbnailRect(int idx) const;
    // The thumbnail held for an image (null until made); an image changed without being saved
    // shows its changed thumbnail.
    QImage Thumbnail(int idx) const;
    bool ThumbnailReady(int idx) const;
    // Whether the file broke off where its thumbnail was made (the thumbnail shows what survives).
    bool IsDamaged(int idx) const;
    void SetEditedThumbnail(int idx, const QImage &thumbnail);
    // Forgets the thumbnail so that it is made again from the file.
    void InvalidateThumbnail(const QString &path);

    // Selection. Changes made here raise no ImageSelect.
    int SelectedCount() const;
    QList<int> SelectedIndexes() const; // ascending, the order in which they stand in the view
    QStringList SelectedFiles() const;  // in view order
    int SelectedImageIndex() const;     // the current thumbnail when something is selected, else -1
    void SelectImage(int idx);
    void SelectAllImages();
    void DeselectAll();
    void GoFirst();
    void GoPrevious();
    void GoNext();
    void GoLast();

    void SetSortKey(SortKey key);
    SortKey GetSortKey() const { return sortKey; }
    void SetSortDescending(bool descending);
    bool SortDescending() const { return descending; }

    void SetDisplayStyle(DisplayStyle style);
    DisplayStyle GetDisplayStyle() const { return style; }
    // Thumbnail zoom in percent of the look's thumbnail size (100 = as set, 200 = twice).
    void SetZoom(int percent);
    int Zoom() const { return zoom; }
    QSize ShownThumbnailSize() const;
    // Number of thumbnails held in memory at most.
    void SetImageCacheSize(int count);

    Look look;
    // Applies a changed look.
    void ApplyLook();

    ThumbnailLoader *Loader() const { return loader; }

signals:
    // The operator selected a thumbnail with the mouse or the keyboard.
    void ImageSelect(int idx);
    // A double click anywhere in the view (the first click has selected what was under it).
    void DblClick();
    // The sort key or direction changed.
    void OrderChanged();
    // The list of files was read (SetFolder, or a refresh that found changes).
    void FolderListed();
    void ThumbnailArrived(int idx);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    friend class FolderDelegate;
    struct Held {
        QImage image;
        qint64 size = 0;
        QDateTime modified;
        int box = 0;
        bool failed = false;
        bool damaged = false;
    };
    QList<Item> readFolder() const;
    void resetItems(QList<Item> fresh);
    void sortItems();
    void reindex();
    void applyStyle();
    int storedBox() const;
    // The thumbnail to draw for a row; asks for it (again) when it is missing or stale.
    QImage thumbnailFor(int row, bool *failed = nullptr);
    void thumbnailLoaded(const QString &path, const QImage &thumbnail, QSize imageSize, const QString &error,
                         bool damaged);
    void prefetch();
    // Prefetches now, or, for a view on the screen that has not been drawn yet, after its first
    // drawing: a new window appears before the workers start and share the cores with it.
    void prefetchWhenDrawn();
    void restoreSelection(const QStringList &selected, const QString &current);
    // The first thumbnail current and in view, the top of the list shown.
    void showStart();
    void applyNewOrder();

    QString folder;
    QList<Item> items;
    QHash<QString, int> rowOf;
    FolderModel *folderModel = nullptr;
    ThumbnailLoader *loader = nullptr;
    mutable QCache<QString, Held> cache;
    QHash<QString, Held> edited; // changed in memory only, never dropped by the cache
    SortKey sortKey = SortKey::FileName;
    bool descending = false;
    DisplayStyle style = DisplayStyle::Thumbnails;
    int zoom = 100;
    bool drawn = false;
    bool prefetchOnDrawing = false;
    int paintRound = 0; // the priority of the thumbnails asked for by the drawing under way (prefetch: 0)
};

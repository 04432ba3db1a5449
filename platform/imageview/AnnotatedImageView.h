#pragma once

#include "PageLoad.h"
#include "VectorLayer.h"
#include "platform/imaging/PageSource.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include <QPlainTextEdit>
class QTimer;

namespace imageview {
class Tool;
class Ruler;
} // namespace imageview

// An image view with a layer of annotation objects over the picture: zoom, fit and wheel zoom,
// mouse modes for drawing, selecting and editing the objects and for the picture tools
// (selections, measuring, brushes, cropping), undo, and the merge of the objects into the pixels.
// Everything the view shows is in image pixels scaled by the zoom.
class AnnotatedImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class MouseMode {
        None,
        // annotation objects
        PutPolyLine,
        PutLine,
        PutBox,
        PutMemo,
        ObjectSelect,
        // moving about
        ScrollZoom,
        ScrollToCursor,
        ZoomToRect,
        // selections of the picture
        SelectRect,
        SelectEllipse,
        SelectPolygon,
        SelectLasso,
        SelectColor,
        // measuring
        MeasureLength,
        MeasureArea,
        MeasureCircle,
        MeasureAngle,
        // painting and turning the picture
        PaintBrush,
        SprayCan,
        CloneBrush,
        FloodFill,
        ColorPicker,
        Eraser,
        AlphaFill,
        DragRotate,
        DragRotateCrop,
        Crop
    };
    Q_ENUM(MouseMode)
    enum class Units { Pixels, Inches, Millimeters, Centimeters };
    Q_ENUM(Units)

    explicit AnnotatedImageView(QWidget *parent = nullptr);
    ~AnnotatedImageView() override;

    // --- the picture
    const QImage &image() const { return picture; }
    // Replaces the picture; objects, zoom and undo stay.
    void setImage(const QImage &image);
    // Reads a picture file, in the format its content shows (else its extension names). Raises
    // Error when the file cannot be opened; returns false when it opens but holds no picture that
    // can be read (the view is then empty and says why). A damaged file shows what survives, with
    // a note. Objects stay.
    bool loadFromFile(const QString &path);
    // The same, with the reading and decoding on a worker thread: the view shows that the page
    // is coming (never the page it showed before) and stays free for input; the page appears when
    // it arrives and pageLoaded() is emitted. Opening the file happens here, and raises Error as
    // loadFromFile does (the view is then left as it was). With `fitWhole` the page is fitted to
    // the view, and a large JPEG shows first at the scale the view draws it, then whole. A later
    // load (either kind) replaces one still on its way.
    void loadInBackground(const QString &path, bool fitWhole);
    // True from loadInBackground until its page is shown.
    bool isLoading() const { return !loadingFile.isEmpty(); }
    // Whether the view shows a page: its picture, or the quick first picture of one on its way.
    bool showsPage() const { return !picture.isNull() || !preview.isNull(); }
    // Above the pixel budget a page is shown reduced: the picture is 1/denominator of the file.
    int reducedBy() const { return reduction; }
    // Writes the picture (without the objects) in the format the extension names. A JPEG only
    // turned or mirrored since it was loaded is turned on its coefficients, losing nothing.
    // The resolution set for saving, when there is one, is recorded in the file.
    void saveToFile(const QString &path);
    // The resolution (dots per inch) that saving records in the file; 0, the default after every
    // load, records none.
    void setSavedResolution(int dotsPerInch) { savedResolution = dotsPerInch; }
    int savedResolutionDpi() const { return savedResolution; }
    // Why the last file loaded shows nothing, or that it is damaged; empty when it read well.
    QString loadNotice() const { return notice; }
    bool isDamaged() const { return source.Damaged(); }
    // Mirrors the picture (not the objects).
    void flip(Qt::Orientation orientation);
    // The file loaded or saved last.
    QString fileName() const { return lastFile; }

    // --- frames of a file that holds several (GIF)
    int frameCount() const { return frames; }
    int frameIndex() const { return frame; }
    void showFrame(int index);
    void setAnimating(bool on);
    bool isAnimating() const;
    void setLoopPlayback(bool on) { loopPlayback = on; }
    bool isLoopPlayback() const { return loopPlayback; }

    // --- zoom and display
    QColor backgroundColor() const { return background; }
    void setBackgroundColor(const QColor &color);
    double zoom() const { return zoomPercent; }
    void setZoom(double percent);
    // Zooms keeping the picture point under `viewportPoint` where it is.
    void zoomAt(double percent, const QPointF &viewportPoint);
    // The whole picture in the view; small pictures enlarged too when `stretchSmall`. The view
    // fits again when it changes size, until the zoom is set otherwise.
    void fit(bool stretchSmall = true);
    void fitToWidth();
    void fitToHeight();
    // Zoom so that a rectangle of the picture fills the view.
    void zoomToRect(const QRectF &imageRect);
    // Zoom percentages a step up or down the usual ladder.
    double nextZoomStep(bool up) const;
    QPointF mapToImage(const QPointF &viewportPoint) const;
    QPointF mapFromImage(const QPointF &imagePoint) const;
    QRectF mapFromImage(const QRectF &imageRect) const;
    void scrollBy(const QPointF &viewportDelta);
    void centreOn(const QPointF &imagePoint);

    bool autoShrink() const { return shrinkLarge; }
    void setAutoShrink(bool on);
    bool autoStretch() const { return stretchSmallOnes; }
    void setAutoStretch(bool on);
    // Applies the orientation a photo's EXIF data records when a file is loaded.
    bool autoRotateDisplay() const { return autoOrient; }
    void setAutoRotateDisplay(bool on) { autoOrient = on; }

    bool rulersShown() const { return showRulers; }
    void setRulersShown(bool on);
    bool guidesShown() const { return showGuides; }
    void setGuidesShown(bool on);
    Units units() const { return measureUnits; }
    void setUnits(Units units);
    // A length in image pixels in the current units, with the unit's sign.
    QString lengthText(double pixels) const;
    QString areaText(double squarePixels) const;
    // Guides dragged out of the rulers, in image coordinates.
    struct Guide {
        Qt::Orientation orientation; // Horizontal: a line at y; Vertical: a line at x
        double position;
    };
    const std::vector<Guide> &guides() const { return guideLines; }
    void setGuides(const std::vector<Guide> &lines);

    // --- annotation objects
    vect::VectorLayer &layer() { return objects; }
    const vect::VectorLayer &layer() const { return objects; }
    MouseMode mouseMode() const { return mode; }
    // Ends whatever the mouse was doing, then takes the new mode.
    void setMouseMode(MouseMode newMode);
    // Ends the interaction in progress: a stroke or text being drawn is kept, a drag is dropped.
    void finishInteraction();
    // Paints the objects into the picture's pixels (they stay on the layer).
    void mergeObjects(bool antialias, bool adaptFormat);
    void removeAllObjects();
    void removeSelectedObjects();
    // Opens the in-place editor on a text box.
    void editMemo(vect::MemoObject *memo);
    bool isEditingMemo() const { return memoEditor != nullptr; }
    QPlainTextEdit *memoEditorWidget() const { return memoEditor; }

    // --- changes to the picture
    // Runs an edit of the whole picture (off the UI thread, with progress when it is slow), with
    // an undo step. The objects stay where they are unless `alongside` moves them: it runs once
    // the edit has succeeded, before the new picture takes the old one's place.
    void applyEdit(const QString &label, const std::function<QImage(const QImage &, std::atomic<int> &)> &edit,
                   const std::function<void()> &alongside = {});
    // Turns the picture (angle counter-clockwise); multiples of 90 are exact. With `withObjects`
    // the objects turn with it about the picture.
    void rotate(double angle, bool withObjects = false);
    // True while an edit runs on the worker thread (the view's window must stay).
    bool isWorking() const { return working; }

    // Undo: each step holds the picture and the objects as they were.
    void saveUndo();
    bool canUndo() const { return !undoSteps.empty(); }
    bool canRedo() const { return !redoSteps.empty(); }
    void undo();
    void redo();
    void clearUndo();
    static constexpr int UndoLimit = 8;

    // --- selection of the picture (image coordinates)
    const QPainterPath &selection() const { return selectedArea; }
    bool hasSelection() const { return !selectedArea.isEmpty(); }
    void setSelection(const QPainterPath &path);
    void deselect();
    // The cropping rectangle of the crop mode (empty when none).
    QRectF cropRect() const { return cropArea; }
    void setCropRect(const QRectF &rect);
    // Crops to the cropping rectangle, else to the selection's bounds. False when there is neither.
    bool cropToSelection();
    void cancelCropping();

    // --- painting tools
    QColor primaryColor() const { return paintColor; }
    void setPrimaryColor(const QColor &color);
    int brushSize() const { return brushWidth; } // screen pixels
    int colorTolerance() const { return tolerance; } // per channel, 0..255

    // The text of the last measurement (empty when none).
    QString measurement() const { return measured; }
    void setMeasurement(const QString &text);

    // Picture and objects as the view shows them, at 100 %.
    QImage renderedImage() const;

signals:
    void imageChanged();
    void zoomChanged(double percent);
    void mouseModeChanged(AnnotatedImageView::MouseMode mode);
    void selectionChanged();
    void undoChanged();
    void primaryColorChanged(const QColor &color);
    void measurementChanged(const QString &text);
    void framesChanged();
    // The page of the last loadInBackground is shown: its picture, or the notice why not.
    void pageLoaded(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class imageview::Tool;
    friend class imageview::Ruler;
    enum class FitKind { None, Whole, Width, Height };

    void pictureReplaced();
    void showLoaded(pageload::Result &&page);
    // The size of the page shown: the picture's, or the page's whose quick first picture is shown.
    QSize pageSize() const { return picture.isNull() && !preview.isNull() ? previewPageSize : picture.size(); }
    void pictureAreaChanged(const QRect &area);
    void applyZoom(double percent, const QPointF &anchorViewport, bool keepFit);
    void refit();
    void autoFit();
    void updateScrollBars();
    QPointF origin() const;
    QSizeF contentSize() const;
    void layoutRulers();
    void placeMemoEditor();
    void finishMemoEdit();
    void paintHandles(QPainter &painter) const;
    void paintSelection(QPainter &painter) const;
    void paintGuides(QPainter &painter) const;
    double pixelsPerUnit() const;
    void advanceAnimation();

    struct UndoStep {
        QImage picture;
        vect::ObjectList objects;
        JpegTransform::Op turn = JpegTransform::Op::None; // of the loaded file's picture
    };
    void pushStep(std::vector<UndoStep> &stack, UndoStep step);
    // Puts back the last step of `stack` (undo or redo), taking it off.
    void restoreLastStep(std::vector<UndoStep> &stack);

    QImage picture;
    QImage display; // a 32-bit copy of a picture in another layout; null when drawn as it is
    QString lastFile;
    QString loadingFile;    // the file loadInBackground is reading; empty when none
    quint64 loadTicket = 0; // counts loads: a page that arrives for an older one is dropped
    QImage preview;         // a quick reduced picture of the page on its way
    QSize previewPageSize;  // the size of that page
    int reduction = 1;
    QString reducedFile;
    int savedResolution = 0;
    PageSource source;
    QString notice;
    QColor background = QColor(235, 242, 255);
    double zoomPercent = 100;
    FitKind fitKind = FitKind::None;
    bool fitStretchSmall = true;
    bool shrinkLarge = false;
    bool stretchSmallOnes = false;
    bool autoOrient = false;

    bool showRulers = false;
    bool showGuides = false;
    Units measureUnits = Units::Pixels;
    std::vector<Guide> guideLines;
    imageview::Ruler *topRuler = nullptr;
    imageview::Ruler *leftRuler = nullptr;

    vect::VectorLayer objects;
    MouseMode mode = MouseMode::None;
    std::unique_ptr<imageview::Tool> tool;
    QPointer<QPlainTextEdit> memoEditor;
    int editedMemo = -1; // handle of the text box being edited

    QPainterPath selectedArea;
    QRectF cropArea;
    QTimer *antsTimer;
    int antsOffset = 0;

    QColor paintColor = QColor(0, 0, 0);
    int brushWidth = 8;
    int tolerance = 32;
    QString measured;

    std::vector<UndoStep> undoSteps, redoSteps;

    int frames = 1;
    int frame = 0;
    bool loopPlayback = true;
    QTimer *animation;
    std::vector<QImage> frameImages; // the frames of a file that holds several
    std::vector<int> frameDelays;    // ms
    bool working = false;
    bool panning = false;
    QPoint panFrom;
};

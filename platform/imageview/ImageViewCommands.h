#pragma once

#include <QHash>
#include <QObject>

#include <functional>

class AnnotatedImageView;
class QAction;

// The ready-made commands of an image view: file, edit, picture, tool, mouse and view commands
// that a window binds to the actions of its menus. The window's layout keeps each action's caption
// and shortcut; binding gives it its behaviour and keeps its enabled and checked state current.
// The picture commands change the picture alone: the annotation objects stay where they are.
class ImageViewCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        // file
        Open,
        Save,
        SaveAs,
        SaveProperties,
        PrintPreview,
        Print,
        PrintToPage,
        // edit
        Deselect,
        Cut,
        Copy,
        Paste,
        CropToSelection,
        Undo,
        Redo,
        Clear,
        // picture
        RotateLeft,
        Rotate180,
        RotateRight,
        CustomRotate,
        FlipHorizontal,
        FlipVertical,
        ResizeImage,
        AdjustColors,
        EditImage,
        ImageEffects,
        AutoEqualize,
        ConvertToGray,
        Negative,
        RemoveRedEyes,
        Sharpen,
        RemoveChromaKey,
        // tools
        PaintBrush,
        SprayCan,
        CloneBrush,
        FloodFill,
        SelectColor,
        ColorPicker,
        Eraser,
        AlphaFill,
        DragRotate,
        DragRotateCrop,
        EnableCropping,
        CancelCropping,
        // mouse
        RectSelect,
        CircularSelect,
        PolygonSelect,
        LassoSelect,
        SelectByColor,
        MeasureLength,
        MeasureArea,
        MeasureCircularArea,
        MeasureAngle,
        ScrollZoom,
        ScrollToCursor,
        ZoomToSelection,
        // view
        FirstFrame,
        PreviousFrame,
        NextFrame,
        LastFrame,
        Animate,
        LoopPlayback,
        FitImage,
        FitHeight,
        FitWidth,
        Zoom25,
        Zoom50,
        Zoom75,
        ZoomFull,
        Zoom150,
        Zoom200,
        ZoomIn,
        ZoomOut,
        AutoShrink,
        AutoStretch,
        AutoRotateDisplay,
        ShowGuidelines,
        ShowRulers,
        UnitsPixels,
        UnitsInches,
        UnitsMillimeters,
        UnitsCentimeters
    };
    Q_ENUM(Command)

    explicit ImageViewCommands(AnnotatedImageView *view, QObject *parent = nullptr);

    void bind(QAction *action, Command command);
    // Asked before a command runs; returning false stops it (the window may ask the operator).
    std::function<bool(Command)> BeforeRun;
    // What triggering a bound action does.
    void run(Command command);
    void updateStates();

private:
    bool enabled(Command command) const;
    // -1: not a checkable command; else the checked state.
    int checked(Command command) const;
    void save();
    void saveAs();
    void print(bool dialog, bool preview, bool toPage);
    void copyToClipboard(bool cut);
    void paste();
    void clear();

    AnnotatedImageView *view;
    QHash<QAction *, Command> bound;
};

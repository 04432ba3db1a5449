#pragma once

#include <QStringList>
#include <QWidget>

// The camera control: lists the video capture devices, previews the selected one inside itself
// and writes the frame on show to a file.
class VideoGrabber : public QWidget {
    Q_OBJECT
public:
    explicit VideoGrabber(QWidget *parent = nullptr);

    // One line per device.
    QString VideoDevices() const;
    int VideoDeviceCount() const;
    int VideoDevice() const { return device; }
    void setVideoDevice(int index);

    void StartPreview();
    void StopPreview();

signals:
    void VideoDeviceSelected();
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int device = -1;
};

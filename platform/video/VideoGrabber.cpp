#include "VideoGrabber.h"

VideoGrabber::VideoGrabber(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

QString VideoGrabber::VideoDevices() const
{
    return {};
}

int VideoGrabber::VideoDeviceCount() const
{
    return 0;
}

void VideoGrabber::setVideoDevice(int index)
{
    device = index;
    emit VideoDeviceSelected();
}

void VideoGrabber::StartPreview() {}

void VideoGrabber::StopPreview() {}

void VideoGrabber::mouseDoubleClickEvent(QMouseEvent *)
{
    emit DoubleClicked();
}

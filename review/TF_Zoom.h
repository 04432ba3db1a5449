#pragma once

#include <QWidget>

namespace Ui {
class TF_Zoom;
}

// The zoom and annotation window: one page of a dossier over the whole screen. The image browser
// creates one with no owner for each double click, sets the two fields and shows it.
class TF_Zoom : public QWidget {
    Q_OBJECT
public:
    explicit TF_Zoom(QWidget *parent = nullptr);
    ~TF_Zoom() override;

    Ui::TF_Zoom *ui;

    QString PathZoom;            // full path of the page shown
    QString ShomareParvandeZoom; // the dossier number text, as the browser holds it
};

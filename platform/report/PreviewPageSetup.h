#pragma once

#include "Report.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;

namespace report {

// Paper, orientation and margins for every page of a report; the preview prepares the report
// again with them.
class PageSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit PageSetupDialog(const PageSetup &current, QWidget *parent = nullptr);

    PageSetup Value() const;

    QComboBox *paperBox = nullptr;
    QComboBox *orientationBox = nullptr;
    QDoubleSpinBox *leftMargin = nullptr, *rightMargin = nullptr, *topMargin = nullptr, *bottomMargin = nullptr;
};

// Writes paper (code and millimetres, landscape already swapped), orientation and margins into
// every report page of the template.
void ApplyPageSetup(Report &report, const PageSetup &setup);

} // namespace report

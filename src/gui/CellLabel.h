#pragma once
// A label that sets its characters on the grid of the classic Chinese system font: an ASCII
// character takes half the pixel size, any other character the full pixel size. Text whose runs
// of blanks leave room for controls laid over it (the size fields of the progress box) then
// lines up with those controls whatever font is actually installed.
#include <QLabel>

class CellLabel : public QLabel {
    Q_OBJECT

public:
    CellLabel(const QString& Text, QWidget* Parent);

    // Left edge of character Index (a UTF-16 index into the text) on the grid.
    int CellLeft(int Index) const;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

#pragma once
// The status bar's one panel: a line of text, clipped at the panel's edge. Unlike a label its
// size does not follow its text, so a new text only repaints the panel: with a label every
// progress report asked the whole window for a new layout, and the main window's layout looks
// through all its children for that, thousands of download components among them once a long
// list has been started.
#include <QString>
#include <QWidget>

class StatusPanel : public QWidget {
public:
    explicit StatusPanel(QWidget* Parent);

    void setText(const QString& Text);
    QString text() const { return FText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QString FText;
};

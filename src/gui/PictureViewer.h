#pragma once
// One picture of the preview, large, in a window of its own: fitted to the window, or at its
// own size ("1:1") in a scrolled area; an animated GIF (or WebP) moves. The arrow keys step to
// the previous or next tile that the grid shows, Escape closes.
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QMovie;
class QScrollArea;

class PictureViewer : public QWidget {
    Q_OBJECT

public:
    explicit PictureViewer(QWidget* Parent);

    // Shows File (the window's title says Title). A file that cannot be read shows why.
    void Show(const QString& File, const QString& Title);
    // Left/Up: -1, Right/Down: +1.
    std::function<void(int Step)> OnStep;

    bool Animated() const;
    // The size the picture is drawn at now.
    QSize ShownSize() const;
    QSize PictureSize() const { return FPicture.isNull() ? FMovieSize : FPicture.size(); }

    QScrollArea* ScrollArea_Picture;
    QLabel* Label_Picture;
    QCheckBox* CheckBox_YuanDa; // "1:1"

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Lay();

    QImage FPicture;
    QMovie* FMovie = nullptr;
    QSize FMovieSize;
};

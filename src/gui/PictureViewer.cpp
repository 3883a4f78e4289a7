/*
 * Draws one picture or animation in a scroll area, made smaller to fit or at its own size. Show
 * drops what was there and fills either FMovie or FPicture; Lay then works out the drawn size from
 * the one that is set. The "1:1" box and a resize of the window run Lay again. The arrow keys load
 * nothing here, they only call OnStep.
 */
#include "PictureViewer.h"

#include "PreviewDecode.h"
#include "ReasonText.h"

#include <QCheckBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

PictureViewer::PictureViewer(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName(QStringLiteral("PictureViewer"));
    resize(900, 700);
    auto* layout = new QVBoxLayout(this);
    ScrollArea_Picture = new QScrollArea(this);
    ScrollArea_Picture->setObjectName(QStringLiteral("ScrollArea_Picture"));
    ScrollArea_Picture->setAlignment(Qt::AlignCenter);
    Label_Picture = new QLabel;
    Label_Picture->setObjectName(QStringLiteral("Label_Picture"));
    Label_Picture->setAlignment(Qt::AlignCenter);
    ScrollArea_Picture->setWidget(Label_Picture);
    layout->addWidget(ScrollArea_Picture, 1);
    CheckBox_YuanDa = new QCheckBox(QStringLiteral("1:1"), this);
    CheckBox_YuanDa->setObjectName(QStringLiteral("CheckBox_YuanDa"));
    // The keys belong to the picture: the box takes no focus away from the window.
    CheckBox_YuanDa->setFocusPolicy(Qt::NoFocus);
    // With the focus, the scroll area would take the arrow keys for scrolling and keyPressEvent
    // would not see them.
    ScrollArea_Picture->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(CheckBox_YuanDa);
    connect(CheckBox_YuanDa, &QCheckBox::toggled, this, &PictureViewer::Lay);
    setFocusPolicy(Qt::StrongFocus);
}

void PictureViewer::Show(const QString& File, const QString& Title) {
    setWindowTitle(Title);
    delete FMovie;
    FMovie = nullptr;
    // Emptied for a movie as well: PictureSize gives FMovieSize only while FPicture is null.
    FPicture = QImage();
    Label_Picture->clear();
    QImageReader reader(File);
    // Only a count of exactly 1 rules a movie out, since a format that cannot tell gives 0. A file
    // that QMovie cannot play, or finds one frame in, falls through to the still picture below.
    if (reader.supportsAnimation() && reader.imageCount() != 1) {
        FMovie = new QMovie(File, QByteArray(), this);
        if (FMovie->isValid() && FMovie->frameCount() != 1) {
            // The first frame is measured before Lay sets a scaled size, so that FMovieSize is the
            // file's own.
            FMovie->jumpToFrame(0);
            FMovieSize = FMovie->currentImage().size();
            Label_Picture->setMovie(FMovie);
            FMovie->start();
            Lay();
            return;
        }
        delete FMovie;
        FMovie = nullptr;
    }
    // The preview's own decoder: AVIF too, and no more pixels than the preview allows.
    const PreviewTile tile = DecodePreviewTile(File, QSize(PreviewMaxSide, PreviewMaxSide));
    FPicture = tile.Thumbnail;
    if (FPicture.isNull())
        Label_Picture->setText(ReasonText(tile.FailReason));
    Lay();
}

bool PictureViewer::Animated() const {
    return FMovie && FMovie->state() == QMovie::Running;
}

QSize PictureViewer::ShownSize() const {
    if (FMovie)
        return FMovie->scaledSize().isValid() ? FMovie->scaledSize() : FMovieSize;
    return Label_Picture->pixmap().size();
}

// In a view of 800x600 a picture of 1600x900 is fitted to 800x450; one of 5000x2 would get a
// height of 0, which expandedTo raises to 1. Scaling starts from FPicture each time, so repeated
// resizes do not blur it further.
void PictureViewer::Lay() {
    const bool fit = !CheckBox_YuanDa->isChecked();
    ScrollArea_Picture->setWidgetResizable(fit);
    const QSize room = ScrollArea_Picture->viewport()->size();
    const QSize own = PictureSize();
    // Fitted: made smaller to fit, never blown up.
    const QSize shown = fit && (own.width() > room.width() || own.height() > room.height())
                            ? own.scaled(room, Qt::KeepAspectRatio).expandedTo({1, 1})
                            : own;
    if (FMovie) {
        FMovie->setScaledSize(shown);
    } else if (!FPicture.isNull()) {
        Label_Picture->setPixmap(QPixmap::fromImage(
            shown == own ? FPicture
                         : FPicture.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // Now that the scroll area no longer resizes the label, its size has to be set here.
    if (!fit)
        Label_Picture->resize(Label_Picture->sizeHint());
}

void PictureViewer::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Without an OnStep the key is still consumed.
        if (OnStep)
            OnStep(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (OnStep)
            OnStep(1);
        return;
    default:
        QWidget::keyPressEvent(Event);
    }
}

void PictureViewer::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    Lay();
}

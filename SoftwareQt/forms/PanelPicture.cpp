/*
 * Finds a panel's main picture label by object name. When the label's pixmap exceeds its contents,
 * replaces the pixmap with just the part the label shows.
 */
#include "PanelPicture.h"

#include <QLabel>
#include <QPixmap>
#include <QStyle>

QLabel* PanelPicture::MainLabel(QWidget* panel)
{
    return panel->findChild<QLabel*>(QStringLiteral("mImageMainLabel"));
}

void PanelPicture::CutToLabel(QWidget* panel)
{
    QLabel* label = MainLabel(panel);
    // A label that scales its contents fits the whole picture, so nothing is cut.
    if (!label || label->hasScaledContents()) {
        return;
    }
    const QPixmap picture = label->pixmap();
    const QRect contents = label->contentsRect();
    const QSize size = picture.deviceIndependentSize().toSize();
    if (picture.isNull() || (size.width() <= contents.width() && size.height() <= contents.height())) {
        return;
    }
    const QRect placed = QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, contents);
    // Example: a 200x100 picture centred in 100x100 contents is placed at x -50, so the shown part
    // is x 50 to 150.
    const QRect shown = placed.intersected(contents).translated(-placed.topLeft());
    const qreal ratio = picture.devicePixelRatio();
    // The copy is cut in device pixels, and the ratio is restored so the cut keeps the same
    // logical size.
    QPixmap cut = picture.copy(
        QRect((QPointF(shown.topLeft()) * ratio).toPoint(), (QSizeF(shown.size()) * ratio).toSize()));
    cut.setDevicePixelRatio(ratio);
    label->setPixmap(cut);
}

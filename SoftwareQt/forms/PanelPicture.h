// The main picture of a device panel, cut to the part its label shows. A label shows the part of a
// larger picture that its alignment places inside its contents rectangle; above one device pixel per
// pixel, Qt 6.4's label shifts that part (it divides the offset by the device pixel ratio), so the
// texts laid over the picture no longer sit on the parts they name. A picture no larger than its
// label is placed alike at every scale. Run on a panel's container after its setupUi:
//
//     ui.setupUi(container);
//     PanelPicture::CutToLabel(container);
#pragma once

class QLabel;
class QWidget;

class PanelPicture
{
public:
    // The panel's main picture label ("mImageMainLabel"), or null.
    static QLabel* MainLabel(QWidget* panel);

    // The main picture, where it is wider or taller than its label, becomes the part the label
    // shows. The picture of the resources is left as it is; only the label holds the cut.
    static void CutToLabel(QWidget* panel);
};

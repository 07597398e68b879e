// Review tool: builds the main form with every device panel in its container, the way the main
// window does (the same font set-up, pictures cut to their labels and the host's run-time style
// sheets), and saves pictures for checking by eye:
//   <dir>/MainWindowUi.png          the whole main form as built (fallback panel shown)
//   <dir>/<Form>-<tab>.png          each panel, once per tab page
//   orv-render-forms <dir>
#include "FormFonts.h"
#include "MacIF.h"
#include "PanelForms.h"
#include "PanelPicture.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTabWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Panel
{
    const char* form;
    QWidget* container;
    std::function<void(QWidget*)> setup;
};

template <class Ui> std::function<void(QWidget*)> setupOf()
{
    return [](QWidget* container) {
        // The form record only names the widgets; the container owns them, so the record may go.
        Ui ui;
        ui.setupUi(container);
        PanelPicture::CutToLabel(container);
    };
}

// The window's font sheet, which the main window wears before its forms are built.
QString windowFont()
{
    return FormFonts::SheetInPixels(MacIF::FontSheet());
}

// The style sheets the main window gives the built forms at start-up, once its host interface
// exists.
void dressLikeTheProgram(const std::vector<Panel>& panels)
{
    const MacIF host;
    const QString font = windowFont();
    if (!host.GetAppLevelCustomStyle().isEmpty()) {
        qApp->setStyleSheet(host.GetAppLevelCustomStyle());
    }
    for (const Panel& panel : panels) {
        if (!host.GetDeviceUICustomStyle().isEmpty()) {
            panel.container->setStyleSheet(host.GetDeviceUICustomStyle());
        }
        auto* tabs = panel.container->findChild<QTabWidget*>("mGroupBox");
        tabs->setStyleSheet(font);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->widget(i)->setStyleSheet(font);
        }
    }
}

bool save(QWidget* widget, const QString& path)
{
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "orv-render-forms: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    FormFonts::Install();
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv-render-forms <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "orv-render-forms: cannot create %s\n", argv[1]);
        return 1;
    }

    QMainWindow window;
    window.setStyleSheet(windowFont());
    Ui_MainWindowUi main;
    main.setupUi(&window);
    const std::vector<Panel> panels = {
        {"UnknownUi", main.mUnknownWidget, setupOf<Ui_UnknownUi>()},
        {"PelmoraUi", main.mPelmoraWidget, setupOf<Ui_PelmoraUi>()},
        {"DrumelUi", main.mDrumelWidget, setupOf<Ui_DrumelUi>()},
        {"DrumelPlusUi", main.mDrumelPlusWidget, setupOf<Ui_DrumelPlusUi>()},
        {"VeskarCP40Ui", main.mVeskarCP40Widget, setupOf<Ui_VeskarCP40Ui>()},
        {"VeskarCP80Ui", main.mVeskarCP80Widget, setupOf<Ui_VeskarCP80Ui>()},
        {"Veskar1604Ui", main.mVeskar1604Widget, setupOf<Ui_Veskar1604Ui>()},
        {"Veskar1616Ui", main.mVeskar1616Widget, setupOf<Ui_Veskar1616Ui>()},
        {"Veskar3232Ui", main.mVeskar3232Widget, setupOf<Ui_Veskar3232Ui>()},
        {"Veskar6464Ui", main.mVeskar6464Widget, setupOf<Ui_Veskar6464Ui>()},
        {"Veskar1616_12gUi", main.mVeskar1616_12gWidget, setupOf<Ui_Veskar1616_12gUi>()},
        {"Veskar3232_12gUi", main.mVeskar3232_12gWidget, setupOf<Ui_Veskar3232_12gUi>()},
        {"Veskar6464_12gUi", main.mVeskar6464_12gWidget, setupOf<Ui_Veskar6464_12gUi>()},
        {"Talvek1gHdmiUi", main.mTalvek1gHdmiWidget, setupOf<Ui_Talvek1gHdmiUi>()},
        {"Talvek1gSdiUi", main.mTalvek1gSdiWidget, setupOf<Ui_Talvek1gSdiUi>()},
        {"Demrak1gHdmiUi", main.mDemrak1gHdmiWidget, setupOf<Ui_Demrak1gHdmiUi>()},
        {"Demrak1gSdiUi", main.mDemrak1gSdiWidget, setupOf<Ui_Demrak1gSdiUi>()},
        {"Talvek10gHdmiUi", main.mTalvek10gHdmiWidget, setupOf<Ui_Talvek10gHdmiUi>()},
        {"Talvek10g2HdmiUi", main.mTalvek10g2HdmiWidget, setupOf<Ui_Talvek10g2HdmiUi>()},
        {"Talvek10g2SdiUi", main.mTalvek10g2SdiWidget, setupOf<Ui_Talvek10g2SdiUi>()},
        {"Demrak10g2HdmiUi", main.mDemrak10g2HdmiWidget, setupOf<Ui_Demrak10g2HdmiUi>()},
        {"Demrak10g2SdiUi", main.mDemrak10g2SdiWidget, setupOf<Ui_Demrak10g2SdiUi>()},
        {"VimbrelUi", main.mVimbrelWidget, setupOf<Ui_VimbrelUi>()},
        {"Sarvel10gamUi", main.mSarvel12gamWidget, setupOf<Ui_Sarvel10gamUi>()},
        {"Talvek25Ui", main.mTalvek25Widget, setupOf<Ui_Talvek25Ui>()},
    };
    for (const Panel& panel : panels) {
        panel.setup(panel.container);
        panel.container->hide();
    }
    dressLikeTheProgram(panels);

    window.show();
    bool ok = true;
    for (const Panel& panel : panels) {
        panel.container->show();
        auto* tabs = panel.container->findChild<QTabWidget*>("mGroupBox");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            ok = save(panel.container, out.filePath(QString("%1-%2.png").arg(panel.form).arg(i))) && ok;
        }
        panel.container->hide();
    }
    main.mUnknownWidget->show();
    ok = save(&window, out.filePath("MainWindowUi.png")) && ok;
    std::printf("orv-render-forms: pictures written to %s\n", qPrintable(out.absolutePath()));
    return ok ? 0 : 1;
}

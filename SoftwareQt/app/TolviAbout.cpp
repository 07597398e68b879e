/*
 * Builds a modal tool dialog on a grid. The 64-pixel icon sits top-left, and the HTML notice fills
 * a borderless, transparent, read-only browser that opens its links outside the program. A centred
 * support button sits below both.
 */
#include "TolviAbout.h"

#include "OrvWebSite.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

TolviAbout::TolviAbout(QWidget* parent, QIcon icon, QString title, QString html)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(title);
    setToolTip(tr(""));
    setModal(true);
    resize(440, 280);
    setMinimumSize(440, 280);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* iconLabel = new QLabel(this);
    iconLabel->setContentsMargins(0, 0, 0, 0);
    iconLabel->setPixmap(icon.pixmap(64, 64));
    layout->addWidget(iconLabel, 0, 0, Qt::AlignTop);

    auto* notice = new QTextBrowser(this);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setReadOnly(true);
    notice->setOpenExternalLinks(true);
    notice->setStyleSheet("QTextEdit { border: none;background-color: rgba(0,0,0,0); }");
    notice->setHtml(html);
    layout->addWidget(notice, 0, 1, Qt::AlignTop);

    auto* webButton = new QPushButton(tr("Support: %1").arg(QString::fromLatin1(orv::kWebHost)), this);
    connect(webButton, &QPushButton::released, this, &TolviAbout::HandleTolviSetupWebLinkButton);
    // A column span of -1 stretches the button across every column to the end of the row.
    layout->addWidget(webButton, 1, 0, 1, -1, Qt::AlignCenter);
}

void TolviAbout::HandleTolviSetupWebLinkButton()
{
    const QUrl url(orv::webAddress("/products/orv-tolvi-setup"));
    // A failed open is only reported through OpenUrlFailed; the dialog stays as it is.
    if (!QDesktopServices::openUrl(url)) {
        emit OpenUrlFailed(url);
    }
}

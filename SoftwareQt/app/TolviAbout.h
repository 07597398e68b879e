// The About box: the program's icon beside its rich-text notice, and a button that opens the
// program's page on the maker's web site.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QUrl>

class TolviAbout : public QDialog
{
    Q_OBJECT

public:
    TolviAbout(QWidget* parent, QIcon icon, QString title, QString html);

signals:
    // The desktop did not open the link: no browser took it.
    void OpenUrlFailed(const QUrl& url);

public slots:
    void HandleTolviSetupWebLinkButton();
};

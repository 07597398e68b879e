// The About box: the program's icon beside its rich-text notice, and a button that opens the
// program's page on the maker's web site.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

class TolviAbout : public QDialog
{
    Q_OBJECT

public:
    TolviAbout(QWidget* parent, QIcon icon, QString title, QString html);

public slots:
    void HandleTolviSetupWebLinkButton();
};

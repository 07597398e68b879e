/*
 * Installs the forms' fonts first, then files the preferences store under a fixed organisation
 * name, the shared domain constant and the application's name.
 */
#include "AppSetUp.h"

#include "FormFonts.h"
#include "OrvWebSite.h"

#include <QCoreApplication>

void SetUpApplication()
{
    FormFonts::Install();
    QCoreApplication::setOrganizationName(QStringLiteral("ORV"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(orv::kOrganisationDomain));
    QCoreApplication::setApplicationName(QStringLiteral("ORV Tolvi-Setup"));
}

// What the firmware update's tests share: the texts the window shows, the chain's idle state, a
// model the update can run on, and the press of the Update tab's button.
#pragma once

#include "AppTestSupport.h"
#include "product_features.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

inline QString StatusLine(MainWindow& w)
{
    return MainWindowTestAccess::form(w).mGlobalStatusLabel->text();
}

inline QString ProgressMessage(MainWindow& w)
{
    QString text;
    MainWindowTestAccess::withPanel(w, [&text](auto* ui) { text = ui->mUpdateProgressMessageLabel->text(); });
    return text;
}

inline bool ChainIdle(MainWindow& w)
{
    return !MainWindowTestAccess::updateInProgress(w) && !MainWindowTestAccess::updateChainRunning(w);
}

// A device of the first model that updates over USB with per-interface parameters.
inline devsim::DeviceOptions UpdatableOptions(const std::string& serial)
{
    const devsim::ModelInfo* model = FindModel(
        [](const devsim::ModelInfo& m) { return CProductFeatures::canUpdateOverUSB(m.boardId) && m.enetd; });
    return OptionsFor(model, serial);
}

// Presses the shown panel's Update button once it can be pressed.
inline void PressUpdate(MainWindow& w)
{
    MainWindowTestAccess::withPanel(w, [](auto* ui) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->mUpdatePushButton->isEnabled(), 30000);
        ui->mUpdatePushButton->click();
    });
}

// The label shows its whole text on its one line.
inline bool ShowsWhole(const QLabel* label)
{
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
}

const QString kErrorBoxTitle = QStringLiteral("ORV Tolvi-Setup");

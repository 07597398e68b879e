// Types the main window and its worker threads share in signal signatures and flags.
#pragma once

#include <QList>
#include <QMetaType>

// A list of port indices in a queued signal.
using QIntList = QList<int>;

// Result of a firmware update; UpdateTexts::ErrorString has a text for each.
enum UpdateErrorCode : int
{
    eUpdateSucceeded = 0,
    eUpdateUploadUnavailable = 1,
    eUpdateInvalidFile = 2,
    eUpdateTransferFailed = 3,
    eUpdateVerificationFailed = 4,
    eUpdateWrongProduct = 5,
    eUpdateNoImage = 6,
    eUpdateImageTooLarge = 7,
    eUpdateChecksumFailed = 8,
    eUpdateSignatureFailed = 9,
    eUpdateCommitFailed = 10,
    eUpdateRebootFailed = 11,
    eUpdateReconnectFailed = 12,
    eUpdateNotConnected = 13,
    eUpdateAborted = 14,
    // The device came back from its restart, and its firmware version could not be read.
    eUpdateVersionUnknown = 15,
};

// Values written to the device's firmware-update state word.
enum eFWUpdateState_t : unsigned int
{
    eFWUpdateUploadPending = 1,
    eFWUpdateTransferDone = 2,
    eFWUpdateVerifying = 3,
    eFWUpdateCommitting = 5,
    eFWUpdateCommitted = 6,
    eFWUpdateRebooting = 7,
    eFWUpdateFailed = 8,
};

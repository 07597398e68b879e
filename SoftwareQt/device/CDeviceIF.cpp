/*
 * Keeps a reference to the command engine and does not own it.
 */
#include "CDeviceIF.h"

CDeviceIF::CDeviceIF(CCmdEngine& engine)
    : cmdEngine(engine)
{}

CDeviceIF::~CDeviceIF() = default;

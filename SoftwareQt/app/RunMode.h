// The process-wide run mode the command line chooses: 0 end user (the default), 1 manufacturing.
// The application defines it and sets it while reading its switches; the rest of the application
// only reads it, and the layers below are given what they need of it (MacIF::SetManufacturingMode).
#pragma once

#include <cstdint>

extern int32_t sUserRunMode;

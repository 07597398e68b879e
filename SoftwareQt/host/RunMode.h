// The process-wide run mode the command line chooses: 0 end user (the default), 1 manufacturing.
// The application defines it and sets it while reading its switches; everything else only reads it.
#pragma once

#include <cstdint>

extern int32_t sUserRunMode;

// The running program's own description: its information dictionary carries the application
// version ("CFBundleShortVersionString") from the build.
#pragma once

#include "CFTypes.h"

class CFBundle;
using CFBundleRef = CFBundle*;

// The program's bundle; never null, never released by the caller.
CFBundleRef CFBundleGetMainBundle();
// The bundle's information dictionary, owned by the bundle; null when it has none.
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);

// The run mode belongs to the application: main sets it from the command line before anything
// else runs.
#include "RunMode.h"

int32_t sUserRunMode = 0;

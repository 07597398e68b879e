#include "CLinkSync.h"

bool CLinkSync::heartbeatAnswered()
{
    if (_unansweredHeartbeats > 0) {
        --_unansweredHeartbeats;
    }
    return _unansweredHeartbeats == 0;
}

void CLinkSync::inStep()
{
    _outOfStep = false;
    _unansweredHeartbeats = 0;
}

// Progress sink: a fraction from 0.0 to 1.0, fed by long device operations (file transfer,
// firmware commit) and read by whoever shows progress.
#pragma once

class CProgressIF
{
public:
    virtual ~CProgressIF() = default;
    virtual void SetProgress(float fraction) = 0;
    virtual float GetProgress() = 0;
};

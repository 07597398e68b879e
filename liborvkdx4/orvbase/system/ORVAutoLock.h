// Holds an ORVLock for the lifetime of a scope; a null lock is allowed and does nothing.
#pragma once

class ORVLock;

class ORVAutoLock
{
public:
    explicit ORVAutoLock(ORVLock* lock);
    virtual ~ORVAutoLock();

    ORVAutoLock(const ORVAutoLock&) = delete;
    ORVAutoLock& operator=(const ORVAutoLock&) = delete;

private:
    ORVLock* mLock;
};

#pragma once

#include "sfscontext.h"
#include "sfsmutexlock.h"

// Holds a context's mutex for a scope.
class SfsContextLock : public SfsMutexLock
{
public:
    explicit SfsContextLock(SfsContext* context) : SfsMutexLock(context->mutex) {}
};

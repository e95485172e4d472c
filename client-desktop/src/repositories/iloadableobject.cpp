/*
 * Stores the core id, which never changes after construction.
 */
#include "repositories/iloadableobject.h"

ILoadableObject::ILoadableObject(qint64 id)
    : id_(id)
{
}

ILoadableObject::~ILoadableObject() = default;

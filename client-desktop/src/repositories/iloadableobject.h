#pragma once

#include "repositories/iloadable.h"

#include <QtGlobal>

// A loadable object that stands for one core id (contact, chat or file).
class ILoadableObject : public ILoadable
{
    Q_GADGET
public:
    explicit ILoadableObject(qint64 id);
    ~ILoadableObject() override;

    qint64 id() const { return id_; }

private:
    const qint64 id_;
};

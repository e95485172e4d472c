#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"

#include <QByteArray>

using ContactExists = Delegate<void(bool)>;

namespace CoreApi {

// The desktop's question about a contact hash, answerable before the
// encrypted container is open.
class UnencryptedContactsStorageGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

public slots:
    virtual void contactExists(QByteArray contact, ContactExists delegate) = 0;
};

}  // namespace CoreApi

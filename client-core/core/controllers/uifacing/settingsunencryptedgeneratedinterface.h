#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"

#include <QString>

using SettingsUnencryptedGetValueDelegate = Delegate<void(QString)>;
using SettingsUnencryptedSetValueDelegate = Delegate<void(bool)>;

namespace CoreApi {

// Free-form settings of the unencrypted database, as text, by key; usable
// before the container is open.
class SettingsUnencryptedGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

public slots:
    virtual void set(const QString& key, const QString& value, SettingsUnencryptedSetValueDelegate delegate) = 0;
    virtual void get(const QString& key, SettingsUnencryptedGetValueDelegate delegate) = 0;
};

}  // namespace CoreApi

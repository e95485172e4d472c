/*
 * Sets the contract for text settings addressed by section and key: get answers with a string and
 * set with a bool, each through its delegate. Both are slots, so they can be invoked through Qt's
 * queued connections as well as directly.
 */
#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"

#include <QString>

using SettingsEncryptedGetValueDelegate = Delegate<void(QString)>;
using SettingsEncryptedSetValueDelegate = Delegate<void(bool)>;

namespace CoreApi {

// Free-form settings inside the encrypted container, as text, by section and
// key.
class SettingsEncryptedGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

public slots:
    virtual void get(const QString& section, const QString& key, SettingsEncryptedGetValueDelegate delegate) = 0;
    virtual void set(const QString& section, const QString& key, const QString& value,
                     SettingsEncryptedSetValueDelegate delegate) = 0;
};

}  // namespace CoreApi

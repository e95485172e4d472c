/*
 * Declares the component that turns text requests from the UI into calls on the shared settings
 * storage. Requests come in as slots and answers leave through the delegate passed with each one,
 * so neither slot returns a value.
 */
#pragma once

#include "core/controllers/uifacing/settingsencryptedgeneratedinterface.h"

#include <memory>

class LocalSettingsStorage;
class QThread;

// The settings table of the encrypted container, read and written as text.
class SettingsEncryptedController : public CoreApi::SettingsEncryptedGeneratedInterface
{
    Q_OBJECT

public:
    SettingsEncryptedController(const std::shared_ptr<QThread>& thread,
                                std::shared_ptr<LocalSettingsStorage> settingsStorage);

public slots:
    void get(const QString& section, const QString& key, SettingsEncryptedGetValueDelegate delegate) override;
    void set(const QString& section, const QString& key, const QString& value,
             SettingsEncryptedSetValueDelegate delegate) override;

protected:
    bool doInitialize() override;

private:
    // Shared with the core and with other components that use the same settings, so releasing this
    // controller need not end the storage.
    std::shared_ptr<LocalSettingsStorage> settingsStorage_;
};

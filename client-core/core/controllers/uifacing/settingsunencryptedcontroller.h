/*
 * Declares the component that answers text requests for settings outside the container, by key
 * without a section. It shares the store with the core and replies through the delegate given with
 * each request, so its slots return nothing.
 */
#pragma once

#include "core/controllers/uifacing/settingsunencryptedgeneratedinterface.h"

#include <memory>

class QThread;

namespace zorvek::settings {
class Settings;
}

// The settings store of the unencrypted database, read and written as text.
class SettingsUnencryptedController : public CoreApi::SettingsUnencryptedGeneratedInterface
{
    Q_OBJECT

public:
    SettingsUnencryptedController(const std::shared_ptr<QThread>& thread,
                                  std::shared_ptr<zorvek::settings::Settings> settings);

public slots:
    void set(const QString& key, const QString& value, SettingsUnencryptedSetValueDelegate delegate) override;
    void get(const QString& key, SettingsUnencryptedGetValueDelegate delegate) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<zorvek::settings::Settings> settings_;
};

#pragma once

#include "core/components/platforminterface.h"

#include <QMutex>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

// The platform the core tests use: every path lies in a fresh temporary data
// root removed at destruction, and the online state is set by the test.
class TestPlatform : public CoreApi::PlatformInterface
{
public:
    TestPlatform();
    // A data root that outlives the platform: a profile reopened by another
    // process.
    explicit TestPlatform(const QString& dataRoot);
    ~TestPlatform() override;

    QString deviceName() override { return QStringLiteral("Test device"); }
    QString deviceDescription() override { return QStringLiteral("Test device description"); }
    QString dataRoot() override { return dataRoot_; }
    QString profileId() override { return QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"); }
    QString legacyContainerPath() override { return dataRoot_ + QStringLiteral("/legacy/container.bin"); }
    QString settingsFilePath() override { return dataRoot_ + QStringLiteral("/settings.json"); }
    QString unencryptedDbPath() override { return dataRoot_ + QStringLiteral("/unencrypted_db_file"); }
    QString logFilePath() override { return logFilePath_; }
    bool isOnline() override { return online_.load(); }
    void connectNetworkListener(std::shared_ptr<CoreApi::NetworkListenerInterface> listener) override;
    QList<NetIfaceInfo> networkConfigurations() override;
    void platformHook() override {}
    int buildNumber() override { return 40021; }
    void platformHookWithValue(const QVariant&) override {}
    QString applicationVersion() override { return QStringLiteral("1.0.0.40021"); }
    QString platformName() override { return QStringLiteral("Linux"); }
    QByteArray addressBookPhoto(const CoreApi::AddressBookSyncEntry&) override { return {}; }
    QByteArray addressBookAvatar(const CoreApi::AddressBookSyncEntry&) override { return {}; }

    // Changes the online state and tells the connected listener, on its thread.
    void setOnline(bool online);
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
    QString dataRoot_;
    QString logFilePath_;
    std::atomic<bool> online_{true};
    QMutex mutex_;
    std::weak_ptr<CoreApi::NetworkListenerInterface> listener_;
};

#pragma once

#include "localpeer.h"

#include <QObject>
#include <QString>

// One running client per profile directory. The first process for a profile
// is the primary: it holds the instance lock and receives the URLs and
// activation requests of every later process, which forwards them and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The application identifier is the canonical path of the profile's data
    // root: each profile directory has its own primary.
    explicit SingleInstance(const QString& applicationId, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process holds the instance lock and listens. The lock is
    // kept until this object is destroyed. A start while the primary is
    // ending waits for its end and then is the primary.
    bool isPrimary();
    // Each send is one delivery with 100 ms to complete; false when the
    // primary did not take it in time. Nothing is retried.
    bool requestActivation();
    bool requestOpenUrl(const QString& url);

    using Succession = LocalPeer::Succession;
    // After a request the primary did not take: when it had ended its event
    // loop meanwhile, this process waits for its end and becomes the primary
    // (isPrimary() turns true), unless another start did first.
    Succession followEndedPrimary();

    // How long the primary waits for a connection's whole message.
    void setReadTimeout(int milliseconds);

signals:
    void activationRequested();
    void openUrlRequested(QString url);

private:
    void onMessageReceived(const QString& message);

    LocalPeer* peer_;
};

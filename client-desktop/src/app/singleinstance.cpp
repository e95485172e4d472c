/*
 * Translates between two requests, activation and opening a URL, and the plain text messages that
 * LocalPeer carries. A secondary's request returns whether the primary acknowledged it; in the
 * primary the same text arrives through messageReceived and leaves as a signal. The peer also
 * decides which role this process has.
 */
#include "singleinstance.h"

#include "localpeer.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcSingleInstance, "app.singleInstance")

const QString kInstanceActivateMessage = QStringLiteral("request-activate");
// The URL follows the colon unchanged. The prefix has 17 characters, so a message of 40 yields a
// URL of 23.
const QString kInstanceOpenUrlPrefix = QStringLiteral("request-open-url:");
constexpr int kInstanceSendTimeoutMs = 100;

}  // namespace

SingleInstance::SingleInstance(const QString& applicationId, QObject* parent)
    : QObject(parent)
    , peer_(new LocalPeer(applicationId, this))
{
    connect(peer_, &LocalPeer::messageReceived, this, &SingleInstance::onMessageReceived);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isPrimary()
{
    // The first call does the work: it takes the lock or finds it held, and can block while an
    // ending holder finishes.
    return !peer_->isClient();
}

bool SingleInstance::requestActivation()
{
    return peer_->sendMessage(kInstanceActivateMessage, kInstanceSendTimeoutMs);
}

bool SingleInstance::requestOpenUrl(const QString& url)
{
    return peer_->sendMessage(kInstanceOpenUrlPrefix + url, kInstanceSendTimeoutMs);
}

SingleInstance::Succession SingleInstance::followEndedPrimary()
{
    return peer_->followEndedPrimary();
}

void SingleInstance::setReadTimeout(int milliseconds)
{
    peer_->setReadTimeout(milliseconds);
}

void SingleInstance::onMessageReceived(const QString& message)
{
    // A URL may carry tokens: only its kind and length reach the log.
    if (message == kInstanceActivateMessage) {
        qCWarning(lcSingleInstance) << Q_FUNC_INFO << "activation request";
        emit activationRequested();
    } else if (message.startsWith(kInstanceOpenUrlPrefix)) {
        const QString url = message.mid(kInstanceOpenUrlPrefix.size());
        qCWarning(lcSingleInstance) << Q_FUNC_INFO << "open-URL request, URL length" << url.size();
        emit openUrlRequested(url);
    } else {
        qCWarning(lcSingleInstance) << Q_FUNC_INFO << "unrecognised message ignored, length" << message.size();
    }
}

/*
 * Fetches a version document over HTTPS, compares its build with the own one and publishes a newer
 * build through properties and signals. startCheckForUpdates sends the request, onDocumentFinished
 * filters the reply, and evaluate judges the JSON and lets take store the fields. The change log,
 * if its address is accepted, is a second request; announce runs only after that has ended, or at
 * once without one. Both requests go through get, which caps their size. Failures before a new
 * version is found are at most logged and emit nothing.
 */
#include "updateschecker.h"

#include "appinfo.h"
#include "updatedocument.h"
#include "messenger/jsonobjectreader.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

Q_LOGGING_CATEGORY(lcUpdatesChecker, "app.updateschecker")

const QString kHttps = QStringLiteral("https");
const QString kDocumentPath = QStringLiteral("/version.json");
const char kOversizedProperty[] = "zorvekOversized";
constexpr int kHttpsPort = 443;

QString errorName(QNetworkReply::NetworkError error)
{
    // A value without an enum key yields an empty name.
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// A body beyond the cap is not read: the transfer stops where it passes it.
bool oversized(QNetworkReply* reply)
{
    // A reply that was never marked has no such property; the invalid variant reads as false.
    return reply->property(kOversizedProperty).toBool();
}

}  // namespace

UpdatesChecker::UpdatesChecker(QObject* parent)
    : UpdatesChecker(QUrl(AppInfo::updatesUrl()), AppInfo::buildNumber(), parent)
{
}

UpdatesChecker::UpdatesChecker(const QUrl& endpoint, int ownBuildNumber, QObject* parent)
    : QObject(parent)
    , endpoint_(endpoint)
    , ownBuildNumber_(ownBuildNumber)
    , osKey_(AppInfo::updatesOsKey())
    , manager_(new QNetworkAccessManager(this))
{
}

UpdatesChecker::~UpdatesChecker()
{
    // Replies still running go with the manager; none may reach this object
    // on the way.
    const QList<QNetworkReply*> replies = manager_->findChildren<QNetworkReply*>();
    // Cut before the manager goes, so that a reply ending during its deletion cannot run a handler
    // of a half-destroyed checker.
    for (QNetworkReply* reply : replies)
        reply->disconnect(this);
    // Deleted here rather than by QObject's destructor, which runs only after the members are
    // gone.
    delete manager_;
}

bool UpdatesChecker::isOnUpdateHost(const QUrl& url) const
{
    // A missing port counts as 443, so an address without one matches an endpoint that spells out
    // 443, but not one on 8443. The empty-host test keeps an endpoint without a host from matching
    // addresses without one. Addresses carrying a user name or password are refused.
    return url.isValid() && url.scheme() == kHttps && !url.host().isEmpty() &&
           url.host().compare(endpoint_.host(), Qt::CaseInsensitive) == 0 &&
           url.port(kHttpsPort) == endpoint_.port(kHttpsPort) && url.userInfo().isEmpty();
}

QNetworkReply* UpdatesChecker::get(const QUrl& url, qint64 maxBytes)
{
    QNetworkRequest request(url);
    // Redirects stay on the same host, scheme and port.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = manager_->get(request);
    // An unknown total is reported as -1, so then only the received count can trip the cap. With
    // the 65536-byte document cap, an announced length of 65537 stops the transfer at the first
    // report.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            // Marked before the abort, because abort emits finished and the handler reads the mark
            // there.
            reply->setProperty(kOversizedProperty, true);
            reply->abort();
        }
    });
    return reply;
}

void UpdatesChecker::startCheckForUpdates()
{
    // Built on the first call and reused. Of the endpoint only host and port are taken; the scheme
    // and path are fixed here.
    if (requestUrl_.isEmpty()) {
        requestUrl_.setScheme(kHttps);
        requestUrl_.setHost(endpoint_.host());
        requestUrl_.setPort(endpoint_.port());
        requestUrl_.setPath(kDocumentPath);
    }
    QNetworkReply* reply = get(requestUrl_, kMaxDocumentBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDocumentFinished(reply); });
}

void UpdatesChecker::onDocumentFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // Tested ahead of the error: an aborted reply also carries one, and would be logged as a plain
    // network failure.
    if (oversized(reply)) {
        qCWarning(lcUpdatesChecker).noquote()
            << QStringLiteral("Update check document larger than %1 bytes: dropped").arg(kMaxDocumentBytes);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcUpdatesChecker).noquote() << QStringLiteral("Failed to check for updates: ") + errorName(reply->error());
        return;
    }
    const QByteArray body = reply->readAll();
    if (body.isEmpty())
        return;
    // Measured again on the bytes read, as the cap in get acts only on what progress signals
    // report.
    if (body.size() > kMaxDocumentBytes) {
        qCWarning(lcUpdatesChecker).noquote()
            << QStringLiteral("Update check document larger than %1 bytes: dropped").arg(kMaxDocumentBytes);
        return;
    }
    evaluate(body);
}

void UpdatesChecker::evaluate(const QByteArray& body)
{
    // Not with Qt's parser, which leaks on some repeated keys.
    const std::optional<QJsonObject> json = Messenger::readJsonObject(body);
    if (!json) {
        qCWarning(lcUpdatesChecker).noquote() << QStringLiteral("Failed to parse update check JSON: no JSON object");
        return;
    }
    const UpdateDocument document = UpdateDocument::evaluate(*json, osKey_, ownBuildNumber_);
    switch (document.outcome) {
    case UpdateDocument::Outcome::NoOsEntry:
        qCWarning(lcUpdatesChecker) << "Warning: OS " << osKey_ << "was not found in update JSON!";
        return;
    case UpdateDocument::Outcome::InvalidFormat:
        qCWarning(lcUpdatesChecker) << "ERROR: invalid update JSON format";
        return;
    // An equal build ends here too: own 120 and offered 120 is not new, 121 is. A build number
    // that is not an integer counts as 0.
    case UpdateDocument::Outcome::NoNewVersion:
        qCDebug(lcUpdatesChecker) << "OK: No new updates!";
        return;
    case UpdateDocument::Outcome::NewVersion:
        break;
    }
    qCDebug(lcUpdatesChecker) << "OK: new version found:" << document.buildVersion;
    take(document);

    // The change log only from the update host; the announcement comes either way.
    const QUrl changelog(changelogUrl_);
    if (changelogUrl_.isEmpty() || !isOnUpdateHost(changelog)) {
        announce();
        return;
    }
    QNetworkReply* reply = get(changelog, kMaxChangelogBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onChangelogFinished(reply); });
}

// Emits nothing: the getters already return the new values while the change log loads, but
// bindings update only with announce. An address off the update host is stored as empty and the
// version is still offered.
void UpdatesChecker::take(const UpdateDocument& document)
{
    hasNewVersion_ = true;
    buildVersion_ = document.buildVersion;
    versionString_ = document.versionString;
    downloadUrl_ = isOnUpdateHost(QUrl(document.downloadUrl)) ? document.downloadUrl : QString();
    changelogUrl_ = isOnUpdateHost(QUrl(document.changelogUrl)) ? document.changelogUrl : QString();
    hashStr_ = document.hash;
    releaseDate_ = document.releaseDate;
    sizeInBytes_ = document.sizeInBytes;
}

void UpdatesChecker::onChangelogFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (oversized(reply)) {
        qCWarning(lcUpdatesChecker).noquote()
            << QStringLiteral("Change log larger than %1 bytes: dropped").arg(kMaxChangelogBytes);
    } else if (reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        if (!body.isEmpty() && body.size() <= kMaxChangelogBytes)
            changelogText_ = QString::fromUtf8(body);
    }
    // Reached after a failed, empty or oversized change log as well, so the new version is never
    // held back by it.
    announce();
}

void UpdatesChecker::announce()
{
    emit newVersionAvailable();
    emit hasNewVersionChanged();
    emit buildVersionChanged();
    emit versionStringChanged();
    emit downloadUrlChanged();
    emit changelogUrlChanged();
    emit changelogTextChanged();
    emit releaseDateChanged();
    emit hashStrChanged();
    emit sizeInBytesChanged();
}

void UpdatesChecker::openDownloadUrl()
{
    const QUrl url(downloadUrl_);
    if (!downloadUrl_.isEmpty() && isOnUpdateHost(url))
        QDesktopServices::openUrl(url);
}

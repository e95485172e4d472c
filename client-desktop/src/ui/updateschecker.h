#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
struct UpdateDocument;

// Asks the update server once per call whether a newer build exists and, if
// one does, fetches its change log and shows both to QML. Only HTTPS, and only
// addresses on the configured update host are used; the client never
// downloads or runs a build, it only opens the download page. GUI thread.
class UpdatesChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int buildVersion READ buildVersion NOTIFY buildVersionChanged)
    Q_PROPERTY(QString versionString READ versionString NOTIFY versionStringChanged)
    Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY downloadUrlChanged)
    Q_PROPERTY(QString changelogUrl READ changelogUrl NOTIFY changelogUrlChanged)
    Q_PROPERTY(QString changelogText READ changelogText NOTIFY changelogTextChanged)
    Q_PROPERTY(QDateTime releaseDate READ releaseDate NOTIFY releaseDateChanged)
    Q_PROPERTY(QString hashStr READ hashStr NOTIFY hashStrChanged)
    Q_PROPERTY(quint64 sizeInBytes READ sizeInBytes NOTIFY sizeInBytesChanged)
    Q_PROPERTY(bool hasNewVersion READ hasNewVersion NOTIFY hasNewVersionChanged)

public:
    static constexpr qint64 kMaxDocumentBytes = 64 * 1024;
    static constexpr qint64 kMaxChangelogBytes = 1024 * 1024;

    // The endpoint of the build settings.
    explicit UpdatesChecker(QObject* parent = nullptr);
    // Another endpoint (its scheme, host and port count), and the own build
    // number to compare with.
    UpdatesChecker(const QUrl& endpoint, int ownBuildNumber, QObject* parent = nullptr);
    ~UpdatesChecker() override;

    int buildVersion() const { return buildVersion_; }
    QString versionString() const { return versionString_; }
    QString downloadUrl() const { return downloadUrl_; }
    QString changelogUrl() const { return changelogUrl_; }
    QString changelogText() const { return changelogText_; }
    QDateTime releaseDate() const { return releaseDate_; }
    QString hashStr() const { return hashStr_; }
    quint64 sizeInBytes() const { return sizeInBytes_; }
    bool hasNewVersion() const { return hasNewVersion_; }

    // Whether an address from the document may be used: HTTPS on the update
    // host.
    bool isOnUpdateHost(const QUrl& url) const;

signals:
    void newVersionAvailable();
    void buildVersionChanged();
    void versionStringChanged();
    void downloadUrlChanged();
    void changelogUrlChanged();
    void changelogTextChanged();
    void releaseDateChanged();
    void hashStrChanged();
    void sizeInBytesChanged();
    void hasNewVersionChanged();

public slots:
    void startCheckForUpdates();
    void openDownloadUrl();

private:
    QNetworkReply* get(const QUrl& url, qint64 maxBytes);
    void onDocumentFinished(QNetworkReply* reply);
    void onChangelogFinished(QNetworkReply* reply);
    void evaluate(const QByteArray& body);
    void take(const UpdateDocument& document);
    void announce();

    const QUrl endpoint_;
    const int ownBuildNumber_;
    const QString osKey_;
    QUrl requestUrl_;
    QNetworkAccessManager* manager_;

    int buildVersion_ = 0;
    QString versionString_;
    QString downloadUrl_;
    QString changelogUrl_;
    QString changelogText_;
    QDateTime releaseDate_;
    QString hashStr_;
    quint64 sizeInBytes_ = 0;
    bool hasNewVersion_ = false;
};

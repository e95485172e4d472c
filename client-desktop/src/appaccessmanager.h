#pragma once

#include <QMap>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

class Design;

// The QML engine's network access: "icon:" URLs are served from the compiled
// resources, SVGs recoloured for the current theme; local URLs take the
// standard path; the network is refused (the client fetches nothing of its
// own through the engine).
class AppAccessManager : public QNetworkAccessManager
{
public:
    // design may be null: icons are then served as stored.
    explicit AppAccessManager(Design* design, QObject* parent = nullptr);

    void updateGradients();

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;

private:
    using Overrides = QMap<QString, QString>;

    QNetworkReply* createIconReply(const QNetworkRequest& request);
    QNetworkReply* refusedReply(Operation op, const QNetworkRequest& request);
    void loadColorKeys();
    QString gradientDefinitions(const Overrides& overrides) const;
    QString buildGradients(const Overrides& overrides) const;

    QString gradients_;
    QMap<QByteArray, QByteArray> colorKeys_;
    QPointer<Design> design_;
    bool initialized_ = false;
};

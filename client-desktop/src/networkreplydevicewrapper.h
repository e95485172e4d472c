#pragma once

#include <QNetworkReply>

// A finished reply whose body is read from a device it owns, so that bytes
// prepared in memory reach the QML engine through its network access path.
class NetworkReplyDeviceWrapper : public QNetworkReply
{
    Q_OBJECT

public:
    explicit NetworkReplyDeviceWrapper(QObject* parent = nullptr);

    // The manager that makes the reply fills in what it answers.
    using QNetworkReply::setOperation;
    using QNetworkReply::setRequest;

    // Takes ownership; finished follows as a queued call, once the caller
    // has had the chance to connect to the reply.
    void setDevice(QIODevice* device);

    bool isSequential() const override;
    void close() override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;

    // Reports a resource that could not be opened: the error, then finished,
    // so that the image loader waiting for finished gives up on it.
    void failWith(NetworkError code, const QString& text);

public slots:
    void abort() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    QIODevice* device_ = nullptr;
};

/*
 * Presents a QIODevice as a network reply by forwarding reads, seeks and size queries to it. A
 * reply is given its outcome once, through setDevice or failWith, and both queue finished so that
 * it arrives from the event loop. After close the device is gone and the methods fall back to
 * answers for a missing one.
 */
#include "networkreplydevicewrapper.h"

#include <QMetaObject>

NetworkReplyDeviceWrapper::NetworkReplyDeviceWrapper(QObject* parent)
    : QNetworkReply(parent)
{
}

void NetworkReplyDeviceWrapper::setDevice(QIODevice* device)
{
    device_ = device;
    device_->setParent(this);
    // Opens only the reply, without which QIODevice would refuse reads before reaching readData;
    // the device is expected to be open already.
    open(QIODevice::ReadOnly);
    QMetaObject::invokeMethod(this, &QNetworkReply::finished, Qt::QueuedConnection);
}

void NetworkReplyDeviceWrapper::failWith(NetworkError code, const QString& text)
{
    setError(code, text);
    // Both calls are queued in this order, so errorOccurred arrives before finished.
    QMetaObject::invokeMethod(
        this, [this, code] { emit errorOccurred(code); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &QNetworkReply::finished, Qt::QueuedConnection);
}

bool NetworkReplyDeviceWrapper::isSequential() const
{
    // Without a device there is nothing to seek in.
    return device_ ? device_->isSequential() : true;
}

void NetworkReplyDeviceWrapper::close()
{
    QNetworkReply::close();
    // Deleted at once and reset to null, so a second close, or abort after close, skips the
    // device.
    if (device_) {
        device_->close();
        delete device_;
        device_ = nullptr;
    }
}

qint64 NetworkReplyDeviceWrapper::size() const
{
    return device_ ? device_->size() : -1;
}

bool NetworkReplyDeviceWrapper::seek(qint64 pos)
{
    if (!device_)
        return false;
    QNetworkReply::seek(pos);
    return device_->seek(pos);
}

qint64 NetworkReplyDeviceWrapper::bytesAvailable() const
{
    // The base class counts bytes it has already pulled into its own buffer, which the device no
    // longer reports.
    return (device_ ? device_->bytesAvailable() : 0) + QNetworkReply::bytesAvailable();
}

bool NetworkReplyDeviceWrapper::canReadLine() const
{
    if (!device_)
        return QNetworkReply::canReadLine();
    return QNetworkReply::canReadLine() || device_->canReadLine();
}

void NetworkReplyDeviceWrapper::abort()
{
    close();
}

qint64 NetworkReplyDeviceWrapper::readData(char* data, qint64 maxSize)
{
    if (!device_)
        return -1;
    if (maxSize == 0)
        return 0;
    return device_->read(data, maxSize);
}

#pragma once

#include "ui/asyncimageresponse.h"

#include <QVector>

// The full image of an image message, exported from the container into
// memory: its largest resize when downloaded, else the attachment file.
class ImageMessageResponse : public AsyncImageResponse
{
    Q_OBJECT

public:
    ImageMessageResponse(qint64 messageId, qint64 chatId, const QSize& requestedSize);

    qint64 messageId() const { return messageId_; }
    qint64 chatId() const { return chatId_; }

    void makeRequest() override;

public slots:
    void onExportError(qint64 taskId);
    void onExportBinaryResult(qint64 taskId, QByteArray data);

private:
    // The service's answer to the export request: 0 when it refused.
    void setExportTaskId(qint64 taskId, const char* signature);

    struct EarlyOutcome
    {
        qint64 taskId;
        bool failed;
        QByteArray data;
    };

    const qint64 messageId_;
    const qint64 chatId_;
    qint64 exportTaskId_ = 0;
    // While the export request travels to the service's thread, its outcome
    // can overtake the answer: it waits here.
    bool awaitingTaskId_ = false;
    QVector<EarlyOutcome> early_;
};

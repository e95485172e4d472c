#pragma once

#include "services/applinkservice.h"

#include <QList>
#include <QUrl>

// What the link service would hand outside the program, kept in the list the
// test gives instead.
class RecordingUrlOpener : public ExternalUrlOpener
{
public:
    explicit RecordingUrlOpener(QList<QUrl>* opened)
        : opened_(opened)
    {
    }
    void open(const QUrl& url) override { opened_->append(url); }

private:
    QList<QUrl>* opened_;
};

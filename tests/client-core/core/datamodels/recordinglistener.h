#pragma once

#include "core/datamodels/recordlistdatalistener.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// Writes every notification as one line: "inserted 0/1/1 #7".
class RecordingListener : public CoreApi::RecordListDataListener
{
public:
    static QString describe(const CoreApi::ListRecordIndexPath& p)
    {
        return QStringLiteral("%1/%2/%3 #%4").arg(p.sectionIndex).arg(p.indexInSection).arg(p.listIndex).arg(p.recordId);
    }

    void recordChanged(const CoreApi::ListRecordIndexPath& p) override { add(QStringLiteral("changed ") + describe(p)); }
    void recordInserted(const CoreApi::ListRecordIndexPath& p) override { add(QStringLiteral("inserted ") + describe(p)); }
    void recordRangeInserted(const QList<CoreApi::ListRecordIndexPath>& paths) override
    {
        QStringList parts;
        for (const auto& p : paths)
            parts.append(describe(p));
        add(QStringLiteral("range ") + parts.join(QStringLiteral(", ")));
    }
    void recordDeleted(const CoreApi::ListRecordIndexPath& p) override { add(QStringLiteral("deleted ") + describe(p)); }
    void reloadList() override { add(QStringLiteral("reload")); }

    QStringList take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QStringList taken;
        taken.swap(lines_);
        return taken;
    }

    // Runs inside every notification, on the notifying thread.
    std::function<void()> onNotification;

private:
    void add(const QString& line)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.append(line);
        }
        if (onNotification)
            onNotification();
    }

    std::mutex mutex_;
    QStringList lines_;
};

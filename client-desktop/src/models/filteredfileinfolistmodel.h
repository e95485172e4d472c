#pragma once

#include "int64.h"
#include "models/fileinfolistmodel.h"

#include "core/utils/singleshottimer.h"

#include <QList>
#include <QModelIndexList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

class FilteredFileInfoListProvider;

// The files of the "Files and media" dialog that match its search text: the
// core's matches once they are known, name matches until then. GUI thread.
class FilteredFileInfoListModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString filterString READ filterString WRITE setFilterString)

public:
    explicit FilteredFileInfoListModel(QObject* parent = nullptr);
    FilteredFileInfoListModel(const SingleShotTimer::Factory& timerFactory, QObject* parent);
    ~FilteredFileInfoListModel() override;

    QString filterString() const;

    Q_INVOKABLE Int64 totalSize() const;
    Q_INVOKABLE QVariant initiatorId(QModelIndex proxyIndex) const;
    // Container URLs of the files, for export; a name that could leave the
    // directory gives no URL.
    Q_INVOKABLE QVariantList filePathList(QModelIndexList proxyIndexes) const;

    void setSourceModel(QAbstractItemModel* model) override;

public slots:
    void setFilterString(QString string);
    void setVisibleFileInfos(QUrl directory, FileInfoListModel::SelectType selectType, QList<qint64> accepted);
    void remove(QModelIndexList indexes);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QSet<qint64> visibleFileIds_;
    FileInfoListModel* source_ = nullptr;
    FilteredFileInfoListProvider* provider_ = nullptr;
};

/*
 * Fills a small key and value list for QML. The constructor puts in three version rows and then
 * asks the core service for its address; the answer comes back to onServerAddress, which appends
 * one more row. A model built by QML takes its service from a source shared by the whole process,
 * so that source has to be set before the model is made.
 */
#include "models/technicalinfomodel.h"

#include "appinfo.h"
#include "messenger/text/coreversion.h"
#include "services/coreservice.h"

namespace {

// Held in a function so that it exists from the first use, whatever the order of static
// initialisation.
TechnicalInfoModel::CoreServiceSource& technicalInfoCoreServiceSource()
{
    static TechnicalInfoModel::CoreServiceSource source;
    return source;
}

std::shared_ptr<CoreService> technicalInfoCoreService()
{
    const TechnicalInfoModel::CoreServiceSource& source = technicalInfoCoreServiceSource();
    // Calling an empty std::function throws, so an unset source gives null instead.
    return source ? source() : nullptr;
}

}  // namespace

void TechnicalInfoModel::setCoreServiceSource(CoreServiceSource source)
{
    technicalInfoCoreServiceSource() = std::move(source);
}

TechnicalInfoModel::TechnicalInfoModel(QObject* parent)
    : TechnicalInfoModel(technicalInfoCoreService(), parent)
{
}

TechnicalInfoModel::TechnicalInfoModel(std::shared_ptr<CoreService> coreService, QObject* parent)
    : QAbstractListModel(parent)
{
    rows_.append(qMakePair(tr("App version"), AppInfo::versionString()));
    rows_.append(qMakePair(tr("Core version"), CoreApi::coreVersionString()));
    rows_.append(qMakePair(tr("Qt version"),
                           qtVersionText(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))));
    // Asked after the version rows are in, so even an answer given within the call lands behind
    // them.
    if (coreService)
        coreService->requestServerAddress(
            ServerAddressDelegate(this, [this](const QString& address) { onServerAddress(address); }));
}

TechnicalInfoModel::~TechnicalInfoModel() = default;

QString TechnicalInfoModel::qtVersionText(const QString& runningVersion, const QString& builtVersion)
{
    // Running A on a build against B gives "A (built against B)"; equal versions give just the
    // one.
    if (runningVersion == builtVersion)
        return builtVersion;
    return tr("%1 (built against %2)").arg(runningVersion, builtVersion);
}

void TechnicalInfoModel::onServerAddress(const QString& address)
{
    const QString name = tr("Server");
    if (name.isEmpty() || address.isEmpty())
        return;
    // The first and last new row are the same index: with three rows present, 3 and 3. Views must
    // hear of it before the list grows.
    beginInsertRows(QModelIndex(), rows_.size(), rows_.size());
    rows_.append(qMakePair(name, address));
    endInsertRows();
}

int TechnicalInfoModel::rowCount(const QModelIndex&) const
{
    return rows_.size();
}

QVariant TechnicalInfoModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const QPair<QString, QString>& row = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return row.first;
    case ValueRole:
        return row.second;
    default:
        return {};
    }
}

QHash<int, QByteArray> TechnicalInfoModel::roleNames() const
{
    return {{KeyRole, "key"}, {ValueRole, "value"}};
}

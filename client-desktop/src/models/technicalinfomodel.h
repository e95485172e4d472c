#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class CoreService;

// The rows of the technical information screen: the application, core and
// Qt versions, and the server in use once the core has named it. Each screen
// makes its own; GUI thread.
class TechnicalInfoModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles { KeyRole = 276, ValueRole = 277 };

    // Where a model that QML builds finds the running client's core service.
    using CoreServiceSource = std::function<std::shared_ptr<CoreService>()>;
    static void setCoreServiceSource(CoreServiceSource source);

    // The core service of the source set above (none without one).
    explicit TechnicalInfoModel(QObject* parent = nullptr);
    TechnicalInfoModel(std::shared_ptr<CoreService> coreService, QObject* parent);
    ~TechnicalInfoModel() override;

    // The version in use, with the one built against when they differ.
    static QString qtVersionText(const QString& runningVersion, const QString& builtVersion);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void onServerAddress(const QString& address);

    QList<QPair<QString, QString>> rows_;
};

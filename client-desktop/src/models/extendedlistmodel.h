#pragma once

#include <QAbstractListModel>

// Base of the list models that load their rows in portions: the row count
// and the size of one load portion as QML properties. A derived model emits
// the count's signal itself whenever its rows change.
class ExtendedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int fetchPortion READ fetchPortion WRITE setFetchPortion NOTIFY fetchPortionChanged)

public:
    explicit ExtendedListModel(QObject* parent = nullptr);
    ~ExtendedListModel() override;

    int count() const { return rowCount(QModelIndex()); }
    int fetchPortion() const { return fetchPortion_; }

signals:
    void countChanged();
    void fetchPortionChanged(int portion);

public slots:
    // Any value is kept as given: 0 or less means what the derived model says.
    void setFetchPortion(int portion);

private:
    int fetchPortion_ = 5;
};

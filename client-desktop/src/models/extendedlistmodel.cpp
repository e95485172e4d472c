/*
 * Stores the portion size for derived list models and signals only real changes, not a repeated
 * value.
 */
#include "models/extendedlistmodel.h"

ExtendedListModel::ExtendedListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ExtendedListModel::~ExtendedListModel() = default;

void ExtendedListModel::setFetchPortion(int portion)
{
    if (portion == fetchPortion_)
        return;
    fetchPortion_ = portion;
    emit fetchPortionChanged(portion);
}

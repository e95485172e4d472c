/*
 * Chooses the component for each row of a view by row number alone, and tells the view to ask
 * again when either component is replaced.
 */
#include "placeholderrowdelegate.h"

PlaceholderRowDelegate::PlaceholderRowDelegate(QObject* parent)
    : QQmlAbstractDelegateComponent(parent)
{
}

void PlaceholderRowDelegate::setPlaceholder(QQmlComponent* component)
{
    if (placeholder_ == component)
        return;
    placeholder_ = component;
    emit placeholderChanged();
    emit delegateChanged();
}

void PlaceholderRowDelegate::setRowDelegate(QQmlComponent* component)
{
    if (rowDelegate_ == component)
        return;
    rowDelegate_ = component;
    emit rowDelegateChanged();
    emit delegateChanged();
}

QQmlComponent* PlaceholderRowDelegate::delegate(QQmlAdaptorModel*, int row, int) const
{
    // The QPointer turns null if the placeholder is destroyed, and row 0 then falls back to the
    // row delegate.
    if (row == 0 && placeholder_)
        return placeholder_;
    return rowDelegate_;
}

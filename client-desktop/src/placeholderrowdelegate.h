#pragma once

#include <private/qqmlabstractdelegatecomponent_p.h>

#include <QPointer>
#include <QQmlComponent>

// A view's delegate for a model whose row 0 stands for nothing and is never
// shown: that row is made of the light `placeholder`, every other row of
// `delegate`. A view that reuses its rows keeps them apart by component, so a
// row of the one never becomes a row of the other.
class PlaceholderRowDelegate : public QQmlAbstractDelegateComponent
{
    Q_OBJECT
    Q_PROPERTY(QQmlComponent* placeholder READ placeholder WRITE setPlaceholder NOTIFY placeholderChanged)
    Q_PROPERTY(QQmlComponent* delegate READ rowDelegate WRITE setRowDelegate NOTIFY rowDelegateChanged)
    Q_CLASSINFO("DefaultProperty", "delegate")

public:
    explicit PlaceholderRowDelegate(QObject* parent = nullptr);

    QQmlComponent* placeholder() const { return placeholder_; }
    QQmlComponent* rowDelegate() const { return rowDelegate_; }
    void setPlaceholder(QQmlComponent* component);
    void setRowDelegate(QQmlComponent* component);

    // Row 0 without a placeholder is made of the row delegate.
    QQmlComponent* delegate(QQmlAdaptorModel* adaptorModel, int row, int column = 0) const override;

signals:
    void placeholderChanged();
    void rowDelegateChanged();

private:
    QPointer<QQmlComponent> placeholder_;
    QPointer<QQmlComponent> rowDelegate_;
};

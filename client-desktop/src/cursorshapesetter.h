#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>

// Gives a QML item a mouse cursor shape; made as a child of an item, that
// item is its target.
class CursorShapeSetter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(Qt::CursorShape cursorShape READ cursorShape WRITE setCursorShape NOTIFY cursorShapeChanged)

public:
    explicit CursorShapeSetter(QObject* parent = nullptr);

    QQuickItem* target() const { return target_; }
    Qt::CursorShape cursorShape() const { return cursorShape_; }

public slots:
    void setTarget(QQuickItem* newTarget);
    void setCursorShape(Qt::CursorShape shape);

signals:
    void targetChanged();
    void cursorShapeChanged();

private:
    QPointer<QQuickItem> target_;
    Qt::CursorShape cursorShape_ = Qt::ArrowCursor;
};

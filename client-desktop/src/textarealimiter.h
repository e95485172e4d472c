#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;

// QML element that keeps a text area from growing by typing beyond maxLength:
// once the text is that long, character keys are swallowed, while editing,
// navigation, copy and selection keys pass. Text pasted or set from code is
// not cut. GUI thread.
class TextAreaLimiter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength NOTIFY maxLengthChanged)
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    // A parent item becomes the target.
    explicit TextAreaLimiter(QObject* parent = nullptr);
    ~TextAreaLimiter() override;

    int maxLength() const { return maxLength_; }
    QQuickItem* target() const;

public slots:
    void setMaxLength(int n);
    // Only a text area is taken; anything else is refused with a warning.
    void setTarget(QQuickItem* newTarget);

signals:
    void maxLengthChanged(int n);
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int maxLength_ = 0;
    QPointer<QQuickItem> target_;
};

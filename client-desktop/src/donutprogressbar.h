#pragma once

#include <QColor>
#include <QQuickPaintedItem>

// A ring that fills clockwise from twelve o'clock; promisingAngle is an arc
// drawn already at progress 0, progress fills the rest of the circle.
class DonutProgressBar : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(int progressLineWidth READ progressLineWidth WRITE setProgressLineWidth NOTIFY progressLineWidthChanged)
    Q_PROPERTY(int promisingAngle READ promisingAngle WRITE setPromisingAngle NOTIFY promisingAngleChanged)

public:
    explicit DonutProgressBar(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    double progress() const { return progress_; }
    int progressLineWidth() const { return progressLineWidth_; }
    int promisingAngle() const { return promisingAngle_; }

    // The colour shows at the next repaint.
    void setColor(const QColor& color);
    void setProgress(double progress);
    void setProgressLineWidth(int width);
    void setPromisingAngle(int degrees);

    void paint(QPainter* painter) override;

signals:
    void colorChanged();
    void progressChanged();
    void progressLineWidthChanged();
    void promisingAngleChanged();

private:
    QColor color_;
    double progress_ = 0;
    int progressLineWidth_ = 3;
    int promisingAngle_ = 0;
};

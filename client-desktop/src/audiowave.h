#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVariantList>

// The level outline of a voice message, symmetric about its middle line, its
// played part (progress, 0 to 1) in progressColor.
class AudioWave : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QVariantList levels READ levels WRITE setLevels NOTIFY levelsChanged)
    Q_PROPERTY(QColor progressColor READ progressColor WRITE setProgressColor NOTIFY progressColorChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)

public:
    explicit AudioWave(QQuickItem* parent = nullptr);

    double progress() const { return progress_; }
    QVariantList levels() const { return levels_; }
    QColor progressColor() const { return progressColor_; }
    QColor backgroundColor() const { return backgroundColor_; }

    void setProgress(double progress);
    // Each level is a percentage of the half height.
    void setLevels(const QVariantList& levels);
    void setProgressColor(const QColor& color);
    void setBackgroundColor(const QColor& color);

    void paint(QPainter* painter) override;

    // The closed outline for the item's current size.
    QPainterPath buildWaveOutline() const;

signals:
    void progressChanged();
    void levelsChanged();
    void progressColorChanged();
    void backgroundColorChanged();

private:
    double progress_ = 0;
    QVariantList levels_;
    QColor progressColor_ = QColor(0, 0, 0, 0);
    QColor backgroundColor_ = QColor(0, 0, 0, 0);
    QPainterPath outline_;
};

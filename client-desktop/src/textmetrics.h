#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

// QML element that measures a text in a font (widths respect line breaks) and
// lays a text out in a few word-wrapped lines with an ellipsis for message
// previews. GUI thread.
class TextMetrics : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal advanceWidth READ advanceWidth NOTIFY metricsChanged)
    Q_PROPERTY(qreal lastLineAdvanceWidth READ lastLineAdvanceWidth NOTIFY metricsChanged)
    Q_PROPERTY(QRectF boundingRect READ boundingRect NOTIFY metricsChanged)
    Q_PROPERTY(qreal width READ width NOTIFY metricsChanged)
    Q_PROPERTY(qreal height READ height NOTIFY metricsChanged)
    Q_PROPERTY(QRectF tightBoundingRect READ tightBoundingRect NOTIFY metricsChanged)
    Q_PROPERTY(QString elidedText READ elidedText NOTIFY metricsChanged)
    Q_PROPERTY(Qt::TextElideMode elide READ elide WRITE setElide NOTIFY elideChanged)
    Q_PROPERTY(qreal elideWidth READ elideWidth WRITE setElideWidth NOTIFY elideWidthChanged)
    Q_PROPERTY(QSizeF size READ size NOTIFY metricsChanged)

public:
    explicit TextMetrics(QObject* parent = nullptr);
    ~TextMetrics() override;

    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QString text() const { return text_; }
    void setText(const QString& text);
    Qt::TextElideMode elide() const { return elide_; }
    void setElide(Qt::TextElideMode mode);
    qreal elideWidth() const { return elideWidth_; }
    void setElideWidth(qreal width);

    // The widest line's advance; 0 for an empty text.
    qreal advanceWidth() const;
    // The advance of the text after its last line break, adjusted.
    qreal lastLineAdvanceWidth() const;
    QRectF boundingRect() const;
    qreal width() const;
    qreal height() const;
    QRectF tightBoundingRect() const;
    QString elidedText() const;
    QSizeF size() const;

    // input in at most maxLines lines of at most maxWidth each (the last one
    // lastLineExtraCut shorter), joined by "\n"; words that do not fit on the
    // last line are replaced by the ellipsis. A word wider than a line is
    // dropped.
    Q_INVOKABLE QString getWords(qreal maxWidth, const QString& input, int maxLines = 0,
                                 qreal lastLineExtraCut = 0) const;

    // The horizontal advance of a text in the font.
    virtual qreal textAdvance(const QString& text) const;
    // " ...": what stands for the words left out.
    virtual QString ellipsis() const;
    // Adds the room of the cursor to a positive width.
    virtual void adjustLastLineWidth(qreal& width) const;

signals:
    void fontChanged();
    void textChanged();
    void elideChanged();
    void elideWidthChanged();
    void metricsChanged();

private:
    QString text_;
    QFont font_;
    QFontMetricsF metrics_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    qreal elideWidth_ = 0;
};

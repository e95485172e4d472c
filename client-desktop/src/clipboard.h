#pragma once

#include <QClipboard>
#include <QObject>
#include <QStringList>
#include <QVariant>

Q_DECLARE_METATYPE(QClipboard::Mode)

// The system clipboard for QML, by MIME type: every "text/" type reads as
// plain text, "text/uri-list" as a list of URLs, "image/" types as an image,
// anything else as bytes. Keeps no copy of the content; contents are never
// logged. GUI thread.
class Clipboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QClipboard::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QVariant content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QStringList formats READ formats NOTIFY contentChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)

public:
    explicit Clipboard(QObject* parent = nullptr);

    QClipboard::Mode mode() const { return mode_; }
    // Signals also when unchanged.
    void setMode(QClipboard::Mode mode);

    // The first format's content; empty without data.
    QVariant content() const;
    // Signals nothing itself: the change comes back from the clipboard.
    void setContent(const QVariant& value);
    QStringList formats() const;
    // Of the system clipboard, whatever the mode: nothing of HTML, text, URLs,
    // a colour or an image.
    bool isEmpty() const;

    // An empty format means the first one.
    Q_INVOKABLE QVariant contentFormat(const QString& format) const;
    Q_INVOKABLE void clear();

signals:
    void modeChanged(QClipboard::Mode mode);
    void contentChanged();
    void isEmptyChanged();

private slots:
    void clipboardChanged(QClipboard::Mode m);

private:
    QClipboard* const clipboard_;
    QClipboard::Mode mode_ = QClipboard::Clipboard;
};

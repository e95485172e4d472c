#pragma once

#include "int64.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextFormat>

class QQuickItem;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// Attached to a QML text item, works on the item's document: the message
// composer's typing (automatic replacements, mentions kept whole, bold and
// italic), its links, and the conversion between the document and a message's
// text entities. Everything it knows lies in the document's character formats.
// GUI thread only; without a bound document every call does nothing.
class TextDocumentExtension : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY highlightColorChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
    Q_PROPERTY(bool linksEnabled READ linksEnabled WRITE setLinksEnabled NOTIFY linksEnabledChanged)
    Q_PROPERTY(double textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged)

public:
    // Character-format properties of our own.
    enum Property {
        // The link URL while links are not enabled (the composer).
        LinkUrlProperty = QTextFormat::UserProperty + 1,
        // bool: the characters are a contact mention.
        MentionProperty = QTextFormat::UserProperty + 2,
        // The mention as inserted: "@" and the display name.
        MentionTextProperty = QTextFormat::UserProperty + 3,
        // The two typed characters an automatic replacement stands for.
        ReplacedTextProperty = QTextFormat::UserProperty + 4,
    };

    explicit TextDocumentExtension(QObject* parent = nullptr);
    ~TextDocumentExtension() override;

    QQuickItem* target() const;
    void setTarget(QQuickItem* target);
    QColor highlightColor() const { return highlightColor_; }
    void setHighlightColor(const QColor& color);
    QColor linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    bool linksEnabled() const { return linksEnabled_; }
    void setLinksEnabled(bool enabled);
    double textWidth() const { return textWidth_; }
    void setTextWidth(double width);

    QTextDocument* document() const;
    virtual bool isComponentComplete() const;

    // The link URL of a format, wherever linksEnabled put it.
    static QString formatLinkUrl(const QTextCharFormat& format);
    // Whether a received text may make url clickable.
    static bool isSafeLinkUrl(const QString& url);
    static bool isMentionSeparator(QChar c);

public slots:
    void updateOrInsertLink(int position, const QString& text, const QString& url);
    void replaceWithLink(int from, int to, const QString& text, const QString& url);
    void completeMention(int position, Int64 contactId, const QString& displayName);
    void toggleBold(int cursorPosition, int anchorPosition);
    void toggleItalic(int cursorPosition, int anchorPosition);
    void clearUndoRedoStacks();

public:
    Q_INVOKABLE QString getLinkTextAt(int position) const;
    Q_INVOKABLE QString getLinkUrlAt(int position) const;
    Q_INVOKABLE QString getLinkUrlAt(int start, int end) const;
    Q_INVOKABLE QString getMentionTermAt(int position) const;
    Q_INVOKABLE QByteArray getTextEntitiesData() const;
    // False when the text waits for the document (applied on completion).
    Q_INVOKABLE bool setTextWithEntities(const QString& text, const QByteArray& messageEntitiesData);
    Q_INVOKABLE bool insertUserInput(const QString& text, int cursorPosition, int anchorPosition);
    Q_INVOKABLE bool processEditorKeyEvent(int key, int modifiers, const QString& text, int cursorPosition,
                                           int anchorPosition);

signals:
    void targetChanged();
    void linkColorChanged();
    void highlightColorChanged();
    void linksEnabledChanged();
    void textWidthChanged();

protected:
    // Applies the text given before the document existed.
    void applyPendingText();

private:
    enum class FontToggle { Bold, Italic };

    QTextCursor makeCursor(int cursorPosition, int anchorPosition) const;
    int clampPosition(int position) const;
    void setFormatLinkUrl(QTextCharFormat& format, const QString& url) const;
    QTextCharFormat linkFormat() const;
    void destroyMentions(QTextCursor& cursor, const QString& text);
    void deleteSelection(QTextCursor& cursor);
    void replaceWithLinkInternal(int from, int to, const QString& text, const QString& url,
                                 const QTextCharFormat& format, bool addSpace);
    void toggleFont(FontToggle which, int cursorPosition, int anchorPosition);

    QPointer<QQuickItem> target_;
    QPointer<QTextDocument> document_;
    QColor linkColor_;
    QColor highlightColor_;
    bool linksEnabled_ = false;
    double textWidth_ = -1.0;
    QString pendingText_;
    QByteArray pendingEntities_;
};

/*
 * Watches the key presses of one text area through an event filter and swallows character keys
 * once the text has reached the limit. setTarget moves the filter from the old area to the new
 * one, and eventFilter reads the current text at each key press, so no length is cached.
 */
#include "textarealimiter.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QQuickItem>

namespace {

Q_LOGGING_CATEGORY(lcTextAreaLimiter, "app.textarealimiter")

// Keys that never add text, even when they are character keys with modifiers.
bool textAreaLimiterPassesStandardKey(QKeyEvent* event)
{
    static const QKeySequence::StandardKey passing[] = {
        QKeySequence::Copy,
        QKeySequence::Cut,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
        QKeySequence::SelectAll,
    };
    for (const QKeySequence::StandardKey key : passing) {
        if (event->matches(key))
            return true;
    }
    return false;
}

}  // namespace

TextAreaLimiter::TextAreaLimiter(QObject* parent)
    : QObject(parent)
{
    if (auto* item = qobject_cast<QQuickItem*>(parent))
        setTarget(item);
}

TextAreaLimiter::~TextAreaLimiter()
{
    // The guarded pointer is null when the text area was destroyed first.
    if (target_)
        target_->removeEventFilter(this);
}

QQuickItem* TextAreaLimiter::target() const { return target_.data(); }

void TextAreaLimiter::setMaxLength(int n)
{
    if (n == maxLength_)
        return;
    maxLength_ = n;
    emit maxLengthChanged(maxLength_);
}

void TextAreaLimiter::setTarget(QQuickItem* newTarget)
{
    // Null is ignored, so a target can be replaced but not cleared.
    if (!newTarget || newTarget == target_)
        return;
    // Compared by class name, which also accepts derived classes.
    if (!newTarget->inherits("QQuickTextArea")) {
        qCWarning(lcTextAreaLimiter).noquote()
            << "TextAreaLimiter target should be a QQuickTextArea, but target class is:"
            << newTarget->metaObject()->className();
        return;
    }
    if (target_)
        target_->removeEventFilter(this);
    target_ = newTarget;
    target_->installEventFilter(this);
    emit targetChanged();
}

bool TextAreaLimiter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || watched != target_)
        return QObject::eventFilter(watched, event);
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const QString text = target_->property("text").toString();
    // With a limit of 5, a key at length 4 still passes and makes it 5; the next character key is
    // swallowed. False lets the text area handle the key, true ends its delivery.
    if (text.size() < maxLength_ || textAreaLimiterPassesStandardKey(keyEvent))
        return false;
    // Character keys add text; editing and navigation keys lie above.
    return keyEvent->key() < 0x01000000;
}

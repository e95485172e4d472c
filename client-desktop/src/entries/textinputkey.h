#pragma once

#include <QChar>
#include <QString>
#include <Qt>

// Whether a key press with this text and these modifiers types its text:
// format characters (joiners, direction marks) always do; shortcuts with Ctrl
// or Ctrl+Shift never do; otherwise printable and private-use characters do.
// Header-only so that every layer that handles keys can use it.
inline bool isTextInputKey(const QString& text, int modifiers)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    if (first.category() == QChar::Other_Format)
        return true;
    if (modifiers == int(Qt::ControlModifier) || modifiers == int(Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return first.isPrint() || first.category() == QChar::Other_PrivateUse;
}

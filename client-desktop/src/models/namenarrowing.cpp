/*
 * Remembers which entries matched a search text, so a longer text can skip those that failed. A
 * pass calls begin(), then mayMatch() for each row and matched() for each hit; the next begin()
 * decides whether those results can be reused.
 */
#include "models/namenarrowing.h"

#include <utility>

void NameNarrowing::begin(const QString& text, int rows, quint64 revision)
{
    if (text != current_.text) {
        // Entries filed meanwhile are tested anew, so rows that came or went
        // leave the earlier answers standing.
        const bool narrower = !current_.text.isEmpty() && text.contains(current_.text);
        // Only a finished pass may serve: an untested row is missing from the keys just like a
        // failed one. If "an" was finished and "ann" was cut short, "anna" still narrows by "an",
        // which it contains.
        if (narrower && current_.tested >= current_.rows) {
            narrowed_ = std::exchange(current_, {});
            narrowing_ = true;
        } else if (!narrowing_ || !text.contains(narrowed_.text)) {
            narrowed_ = {};
            narrowing_ = false;
        }
    }
    current_ = {text, rows, revision, 0, {}};
}

bool NameNarrowing::mayMatch(const QString& text, qint64 key, quint64 filed) const
{
    if (text != current_.text)
        return true;
    ++current_.tested;
    // With a narrowed revision of 7, an entry filed at 8 is always tested, while one filed at 7 or
    // before must be among the keys.
    return !narrowing_ || filed > narrowed_.revision || narrowed_.keys.contains(key);
}

void NameNarrowing::matched(const QString& text, qint64 key) const
{
    if (text == current_.text)
        current_.keys.insert(key);
}

void NameNarrowing::forget()
{
    current_ = {};
    narrowed_ = {};
    narrowing_ = false;
}

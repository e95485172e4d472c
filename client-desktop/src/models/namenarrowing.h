#pragma once

#include <QSet>
#include <QString>

// What a search's name test found for the last texts, by entry (a chat id, a
// contact's or chat's key): a longer text that contains an earlier one can
// only narrow its matches, so once every row was tested for it, a keystroke
// tests only those, and the entries filed or renamed since. The source tells
// an entry's last filing or rename by a revision that only grows: an entry
// filed after a pass began is tested anew by the texts that narrow it. A
// source whose entries changed in a way it cannot say calls forget(). GUI
// thread.
class NameNarrowing
{
public:
    // A pass of the filter for the text over that many rows, at the source's
    // revision.
    void begin(const QString& text, int rows, quint64 revision);
    // Whether the entry, filed at that revision, may match the text: false
    // when a shorter text it contains was tested on it as it is and did not
    // match. Counts the row as tested.
    bool mayMatch(const QString& text, qint64 key, quint64 filed) const;
    void matched(const QString& text, qint64 key) const;
    void forget();

private:
    struct Matches
    {
        QString text;
        int rows = 0;
        quint64 revision = 0;
        int tested = 0;
        QSet<qint64> keys;
    };
    mutable Matches current_;
    Matches narrowed_;
    bool narrowing_ = false;
};

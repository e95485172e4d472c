#pragma once

#include <QSet>
#include <QString>

// What a search's name test found for the last texts, by row key (a chat id,
// a source row): a longer text that contains an earlier one can only narrow
// its matches, so once every row was tested for it, a keystroke tests only
// those. Holds while the rows and their names stay as they were: the model
// calls forget() on any change of them. GUI thread.
class NameNarrowing
{
public:
    // A pass of the filter for the text over that many rows.
    void begin(const QString& text, int rows);
    // Whether the row may match the text: false when a shorter text it
    // contains did not match it. Counts the row as tested.
    bool mayMatch(const QString& text, qint64 key) const;
    void matched(const QString& text, qint64 key) const;
    void forget();

private:
    struct Matches
    {
        QString text;
        int rows = 0;
        int tested = 0;
        QSet<qint64> keys;
    };
    mutable Matches current_;
    Matches narrowed_;
    bool narrowing_ = false;
};

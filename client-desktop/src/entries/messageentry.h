#pragma once

#include <QByteArray>
#include <QtGlobal>

// The desktop's picture of one chat message, cached by the message
// repository. Stand-in: only what the image responses read; the full class
// is still to come. GUI thread.
class MessageEntry
{
public:
    enum Type {
        Unknown = 0,
        Text = 1,
        Image = 7,
    };

    MessageEntry(qint64 id, Type type)
        : id_(id)
        , type_(type)
    {
    }
    virtual ~MessageEntry() = default;

    qint64 id() const { return id_; }
    // Known without loading.
    Type type() const { return type_; }
    // The image bytes the entry holds in memory; empty when there are none.
    virtual QByteArray thumbnailData() const { return {}; }

private:
    qint64 id_;
    Type type_;
};

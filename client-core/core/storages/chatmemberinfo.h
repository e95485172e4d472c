#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

// One member of a chat: a CoreApi::ChatMemberRole number and a free text.
struct ChatMemberInfo
{
    int role = 0;
    QString description;

    bool operator==(const ChatMemberInfo& other) const
    {
        return role == other.role && description == other.description;
    }
};

// A chat's members by contact id, in the order of the ids: the part of
// QMap's interface the chat records use, over one sorted array. Every chat of
// the account keeps its few members all session, and a hash's smallest bucket
// table, or a map's node per member, outweighed them.
class ChatMembers
{
    using Entries = QVector<QPair<qint64, ChatMemberInfo>>;

    template <typename Base, typename Value>
    class Iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = ChatMemberInfo;
        using pointer = Value*;
        using reference = Value&;

        Iterator() = default;
        explicit Iterator(Base at) : at_(at) {}
        qint64 key() const { return at_->first; }
        Value& value() const { return at_->second; }
        Value& operator*() const { return at_->second; }
        Value* operator->() const { return &at_->second; }
        Iterator& operator++() { ++at_; return *this; }
        Iterator operator++(int) { return Iterator(at_++); }
        Iterator& operator--() { --at_; return *this; }
        Iterator operator--(int) { return Iterator(at_--); }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }
        Base base() const { return at_; }

    private:
        Base at_{};
    };

public:
    using iterator = Iterator<Entries::iterator, ChatMemberInfo>;
    using const_iterator = Iterator<Entries::const_iterator, const ChatMemberInfo>;
    using key_type = qint64;
    using mapped_type = ChatMemberInfo;
    using value_type = ChatMemberInfo;
    using size_type = int;

    ChatMembers() = default;
    ChatMembers(std::initializer_list<std::pair<qint64, ChatMemberInfo>> members)
    {
        for (const auto& member : members)
            insert(member.first, member.second);
    }

    int size() const { return entries_.size(); }
    int count() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    bool empty() const { return entries_.isEmpty(); }
    void clear() { entries_.clear(); }

    bool contains(qint64 id) const { return constFind(id) != constEnd(); }
    ChatMemberInfo value(qint64 id, const ChatMemberInfo& fallback = ChatMemberInfo()) const
    {
        const const_iterator it = constFind(id);
        return it == constEnd() ? fallback : it.value();
    }
    QList<qint64> keys() const
    {
        QList<qint64> ids;
        ids.reserve(entries_.size());
        for (const auto& entry : entries_)
            ids.append(entry.first);
        return ids;
    }
    iterator insert(qint64 id, const ChatMemberInfo& member)
    {
        const int at = lowerBound(id);
        if (at < entries_.size() && entries_.at(at).first == id)
            entries_[at].second = member;
        else
            entries_.insert(at, qMakePair(id, member));
        return iterator(entries_.begin() + at);
    }
    ChatMemberInfo& operator[](qint64 id)
    {
        const int at = lowerBound(id);
        if (at == entries_.size() || entries_.at(at).first != id)
            entries_.insert(at, qMakePair(id, ChatMemberInfo()));
        return entries_[at].second;
    }
    int remove(qint64 id)
    {
        const int at = lowerBound(id);
        if (at == entries_.size() || entries_.at(at).first != id)
            return 0;
        entries_.remove(at);
        return 1;
    }
    ChatMemberInfo take(qint64 id)
    {
        const ChatMemberInfo member = value(id);
        remove(id);
        return member;
    }
    iterator erase(iterator it)
    {
        const int at = int(it.base() - entries_.begin());
        entries_.remove(at);
        return iterator(entries_.begin() + at);
    }

    iterator find(qint64 id)
    {
        const int at = lowerBound(id);
        if (at == entries_.size() || entries_.at(at).first != id)
            return end();
        return iterator(entries_.begin() + at);
    }
    const_iterator find(qint64 id) const { return constFind(id); }
    const_iterator constFind(qint64 id) const
    {
        const int at = lowerBound(id);
        if (at == entries_.size() || entries_.at(at).first != id)
            return constEnd();
        return const_iterator(entries_.constBegin() + at);
    }

    iterator begin() { return iterator(entries_.begin()); }
    iterator end() { return iterator(entries_.end()); }
    const_iterator begin() const { return constBegin(); }
    const_iterator end() const { return constEnd(); }
    const_iterator cbegin() const { return constBegin(); }
    const_iterator cend() const { return constEnd(); }
    const_iterator constBegin() const { return const_iterator(entries_.constBegin()); }
    const_iterator constEnd() const { return const_iterator(entries_.constEnd()); }

    bool operator==(const ChatMembers& other) const { return entries_ == other.entries_; }
    bool operator!=(const ChatMembers& other) const { return entries_ != other.entries_; }

private:
    int lowerBound(qint64 id) const
    {
        const auto at = std::lower_bound(entries_.constBegin(), entries_.constEnd(), id,
                                         [](const Entries::value_type& entry, qint64 key) { return entry.first < key; });
        return int(at - entries_.constBegin());
    }

    Entries entries_;
};

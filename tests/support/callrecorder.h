#pragma once

// The calls a fake received, by name, with their arguments. Header-only.

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

class CallRecorder
{
public:
    void record(const QString& name, const QVariantList& args = {})
    {
        calls_.append(qMakePair(name, args));
        if (onRecord)
            onRecord(name);
    }

    // The arguments of every call of that name, in call order.
    QList<QVariantList> named(const QString& name) const
    {
        QList<QVariantList> result;
        for (const auto& call : calls_) {
            if (call.first == name)
                result.append(call.second);
        }
        return result;
    }
    int count(const QString& name) const { return named(name).size(); }
    QStringList names() const
    {
        QStringList result;
        for (const auto& call : calls_)
            result.append(call.first);
        return result;
    }
    bool isEmpty() const { return calls_.isEmpty(); }
    void clear() { calls_.clear(); }

    // Runs at each call, for tests of what holds at that moment.
    std::function<void(const QString&)> onRecord;

    // Calls of these names report failure.
    QSet<QString> failing;
    bool fails(const QString& name) const { return failing.contains(name); }

private:
    QList<QPair<QString, QVariantList>> calls_;
};

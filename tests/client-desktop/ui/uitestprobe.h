#pragma once

#include "int64.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <ostream>

// Readable texts in the tests' failure reports.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The QML singleton "Probe" of the test module "UiTest": the tests' main QML
// hands it what it found while it was built, and the test looks at the
// program's state at that moment.
class UiTestProbe : public QObject
{
    Q_OBJECT

public:
    static UiTestProbe& instance();

    Q_INVOKABLE void loaded(const QVariantMap& found)
    {
        this->found = found;
        ++loadCount;
        if (onLoaded)
            onLoaded();
    }

    void reset()
    {
        found.clear();
        loadCount = 0;
        onLoaded = nullptr;
    }

    QVariantMap found;
    int loadCount = 0;
    std::function<void()> onLoaded;
};

// A QML type with an Int64 property, for the conversions.
class Int64Holder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 value READ value WRITE setValue NOTIFY valueChanged)

public:
    Int64 value() const { return value_; }
    void setValue(Int64 value)
    {
        value_ = value;
        emit valueChanged();
    }

signals:
    void valueChanged();

private:
    Int64 value_;
};

// An entity QML may read but not build, made known the way the program's
// uncreatable entities are.
class UiTestEntity : public QObject
{
    Q_OBJECT
};

// The module "UiTest" 1.0, once per process.
void registerUiTestTypes();

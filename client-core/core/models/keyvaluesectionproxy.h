#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class LocalSettingsStorage;

// One section of the container's settings storage, for a component that keeps
// its few values there.
class KeyValueSectionProxy
{
public:
    KeyValueSectionProxy(std::shared_ptr<LocalSettingsStorage> storage, QString section);

    // Null when absent, unreadable or without a storage.
    QVariant sectionValue(const QString& key) const;
    bool setSectionValue(const QString& key, const QVariant& value, bool isTemp = false);

private:
    std::shared_ptr<LocalSettingsStorage> storage_;
    QString section_;
};

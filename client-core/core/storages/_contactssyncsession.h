#pragma once

#include "core/storages/_contactssyncentry.h"

#include <QList>
#include <QMetaType>

// One address-book import: its entries and the session id the caller chose.
struct _ContactsSyncSession
{
    QList<_ContactsSyncEntry> entries;
    qint64 normalizedPhonesCount = 0;
    qint64 id = 0;
};

Q_DECLARE_METATYPE(_ContactsSyncSession)

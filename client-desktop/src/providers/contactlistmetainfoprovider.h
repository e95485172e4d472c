#pragma once

#include "providers/contactmetainformation.h"
#include "repositories/contactmetainfodto.h"
#include "repositories/iloadable.h"

#include <QList>
#include <QObject>

// Fetches the whole contact list once, as (id, name) rows, for the contact
// list model that owns it. GUI thread.
class ContactListMetaInfoProvider : public QObject, public ILoadable
{
    Q_OBJECT

public:
    explicit ContactListMetaInfoProvider(QObject* parent = nullptr);
    ~ContactListMetaInfoProvider() override;

    // Acts only while NotLoaded and the core is there: a second call while
    // the list is on its way fetches nothing.
    void load();

    // The repository's answer; taken only while Loading.
    void onMetaInfoLoaded(const QList<ContactMetaInfoDTO>& list);

signals:
    void loaded(QList<ContactMetaInformation> list);
};

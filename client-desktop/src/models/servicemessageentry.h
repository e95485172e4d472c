#pragma once

#include "models/messageentry.h"

// A service message of the core (member changes, calls, a login from a new
// device, ...), of the kind the core gives it. Its text names contacts, which
// load on demand: the message is announced changed once they have.
class ServiceMessageEntry : public MessageEntry
{
public:
    // A login from another device: its details load on demand.
    static constexpr int kNewDeviceKind = 21;

    ServiceMessageEntry(qint64 id, int kind);
    ~ServiceMessageEntry() override;

    // Flags bit 0: HTML with contact links; else plain text.
    QString displayDescription(int flags) const override;
    QString text() const override;
    QVariantMap content() const override;

    int serviceKind() const { return kind_; }
    qint64 targetContactId() const { return targetContactId_; }

    // The details of a login from a new device.
    void setServiceData(qint64 deviceId, const QString& device, const QString& address, const QString& third);
    qint64 newDeviceId() const { return newDeviceId_; }
    const QString& newDevice() const { return newDevice_; }
    const QString& newDeviceAddress() const { return newDeviceAddress_; }
    const QString& newDeviceThird() const { return newDeviceThird_; }

    // The contact's display name, escaped (a link to the contact with flags
    // bit 0); empty while the contact loads.
    QString contactName(qint64 contactId, int flags) const;

private:
    QString fillTemplate(int flags) const;

    const int kind_;
    const QString template_;
    // Follows the message text, read when the description is made.
    mutable qint64 targetContactId_ = 0;
    qint64 newDeviceId_ = 0;
    QString newDevice_;
    QString newDeviceAddress_;
    QString newDeviceThird_;
};

/*
 * Holds one contact's hash, value and 16-bit flags, with accessors that test or change one flag
 * bit and keep the others. For example, clearing bit 0 of 0x0005 leaves 0x0004, so bit 2 survives.
 */
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>

class FrontBodyReader;

// One contact of the contact-list result.
struct ContactListRecord
{
    QByteArray loginHash;
    qint64 value = 0;
    qint16 flags = 0;

    bool flagBit0() const { return (flags & 0x0001) != 0; }
    bool flagBit1() const { return (flags & 0x0002) != 0; }
    bool flagBit2() const { return (flags & 0x0004) != 0; }
    void setFlagBit0(bool on) { flags = on ? qint16(flags | 0x0001) : qint16(flags & ~0x0001); }
    void setFlagBit1(bool on) { flags = on ? qint16(flags | 0x0002) : qint16(flags & ~0x0002); }

    void read(FrontBodyReader& body);
};

QDataStream& operator>>(QDataStream& stream, ContactListRecord& record);

Q_DECLARE_METATYPE(ContactListRecord)

/*
 * Builds the byte stream of a contacts pack from plain value structs. Data flows one way: pack
 * writes the header and then one record per contact, and record lays out the contact's fields
 * through putText, putBytes and putBE. The helpers append to the caller's array and share no other
 * state, so the order of the calls is the order of the fields in the stream.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Contacts packs written from the stream layout itself (big-endian, texts as
// UTF-16BE with a 32-bit byte length, 0xFFFFFFFF for a null text or array),
// independent of the packer.
namespace contactspack {

// Writes the lowest bytes of value, highest of them first: 0x0102 in 4 bytes becomes 00 00 01 02.
// Higher bits are dropped, so a negative number cast to unsigned keeps its two's complement form.
inline void putBE(QByteArray& out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

inline void putBytes(QByteArray& out, const QByteArray& bytes)
{
    // Null and empty differ in the stream: null is the marker alone, empty is a length of 0 with
    // nothing after it.
    if (bytes.isNull()) {
        putBE(out, 0xFFFFFFFFu, 4);
        return;
    }
    putBE(out, quint64(bytes.size()), 4);
    out.append(bytes);
}

inline void putText(QByteArray& out, const QString& text)
{
    if (text.isNull()) {
        putBE(out, 0xFFFFFFFFu, 4);
        return;
    }
    // size() counts UTF-16 units, so the byte length is twice that: "Ab" gives length 4, then 00
    // 41 00 62.
    putBE(out, quint64(text.size()) * 2, 4);
    for (QChar unit : text)
        putBE(out, unit.unicode(), 2);
}

struct Credential
{
    QByteArray hash;
    qint8 type = 0;
    QString original;
    bool registered = false;
};

struct Certificate
{
    QByteArray cert;
    bool confirmed = false;
    qint64 serialNumber = 0;
};

struct Contact
{
    qint64 id = 1;
    QString name;
    QString company;
    QByteArray photo;
    QByteArray bigPhoto;
    qint64 lastRegisteredQuery = 0;
    bool blocked = false;
    bool favorites = false;
    bool invited = false;
    qint64 hidden = 0;
    bool found = false;
    QVector<Credential> credentials;
    QVector<Certificate> certificates;
};

// One record, its length field first.
inline QByteArray record(const Contact& c)
{
    QByteArray body;
    putBE(body, quint64(c.id), 8);
    putText(body, c.name);
    putText(body, c.company);
    putBytes(body, c.photo);
    putBytes(body, c.bigPhoto);
    putBE(body, quint64(c.lastRegisteredQuery), 8);
    putBE(body, c.blocked, 1);
    putBE(body, c.favorites, 1);
    putBE(body, c.invited, 1);
    putBE(body, quint64(c.hidden), 8);
    putBE(body, c.found, 1);
    // The count has a single byte, so a list must stay below 256 entries.
    putBE(body, quint64(c.credentials.size()), 1);
    for (const Credential& credential : c.credentials) {
        putBytes(body, credential.hash);
        putBE(body, quint8(credential.type), 1);
        putText(body, credential.original);
        putBE(body, credential.registered, 1);
    }
    putBE(body, quint64(c.certificates.size()), 1);
    for (const Certificate& certificate : c.certificates) {
        putBytes(body, certificate.cert);
        putBE(body, certificate.confirmed, 1);
        putBE(body, quint64(certificate.serialNumber), 8);
    }
    QByteArray out;
    // The length covers the body only, not its own four bytes.
    putBE(out, quint64(body.size()), 4);
    return out + body;
}

inline QByteArray header(qint32 total, qint16 count)
{
    QByteArray out;
    putBE(out, quint32(total), 4);
    putBE(out, quint16(count), 2);
    return out;
}

// Total and count are equal here; a test that needs them to differ can call header and record
// itself.
inline QByteArray pack(const QVector<Contact>& contacts)
{
    QByteArray out = header(contacts.size(), qint16(contacts.size()));
    for (const Contact& contact : contacts)
        out += record(contact);
    return out;
}

}  // namespace contactspack

/*
 * Implements the contact entity: the setters hand the new value and its field to writeField, and
 * credentials() derives one display string from the stored fields.
 */
#include "repositories/contact.h"

Contact::Contact(qint64 id)
    : ILoadableObject(id)
{
}

Contact::~Contact() = default;

void Contact::setDisplayName(const QString& name) { writeField(displayName_, name); }

void Contact::setCompanyName(const QString& name) { writeField(companyName_, name); }

void Contact::setAvatarUrl(const QUrl& url) { writeField(avatarUrl_, url); }

void Contact::setInContactList(bool inList) { writeField(inContactList_, inList); }

void Contact::setBlocked(bool blocked) { writeField(blocked_, blocked); }

void Contact::setUserName(const QString& name) { writeField(userName_, name); }

void Contact::setPhone(const QString& phone) { writeField(phone_, phone); }

void Contact::setEmail(const QString& email) { writeField(email_, email); }

// Computed on each call, so it follows later setter calls. With user name "anna" and an e-mail it
// gives "anna"; with only a phone it is empty.
QString Contact::credentials() const
{
    if (!userName_.isEmpty())
        return userName_;
    if (!email_.isEmpty())
        return email_;
    return QString();
}

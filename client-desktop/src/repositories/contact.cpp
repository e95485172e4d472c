#include "repositories/contact.h"

Contact::Contact(qint64 id)
    : ILoadableObject(id)
{
}

Contact::~Contact() = default;

void Contact::setDisplayName(const QString& name)
{
    checkWritingThread();
    displayName_ = name;
}

void Contact::setCompanyName(const QString& name)
{
    checkWritingThread();
    companyName_ = name;
}

void Contact::setAvatarUrl(const QUrl& url)
{
    checkWritingThread();
    avatarUrl_ = url;
}

void Contact::setInContactList(bool inList)
{
    checkWritingThread();
    inContactList_ = inList;
}

void Contact::setBlocked(bool blocked)
{
    checkWritingThread();
    blocked_ = blocked;
}

void Contact::setUserName(const QString& name)
{
    checkWritingThread();
    userName_ = name;
}

void Contact::setPhone(const QString& phone)
{
    checkWritingThread();
    phone_ = phone;
}

void Contact::setEmail(const QString& email)
{
    checkWritingThread();
    email_ = email;
}

QString Contact::credentials() const
{
    if (!userName_.isEmpty())
        return userName_;
    if (!email_.isEmpty())
        return email_;
    return QString();
}

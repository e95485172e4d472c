/*
 * Declares the in-memory record of one contact, which screens and the repository share through
 * QSharedPointer. Its id is passed at construction and its load state comes from ILoadableObject.
 * Getters return copies of the fields.
 */
#pragma once

#include "repositories/iloadableobject.h"

#include <QSharedPointer>
#include <QString>
#include <QUrl>

// The desktop's entity of one contact, filled by the mapper. GUI thread only.
class Contact : public ILoadableObject
{
    Q_GADGET
public:
    explicit Contact(qint64 id);
    ~Contact() override;

    QString displayName() const { return displayName_; }
    void setDisplayName(const QString& name);
    QString companyName() const { return companyName_; }
    void setCompanyName(const QString& name);
    QUrl avatarUrl() const { return avatarUrl_; }
    void setAvatarUrl(const QUrl& url);
    bool isInContactList() const { return inContactList_; }
    void setInContactList(bool inList);
    bool isBlocked() const { return blocked_; }
    void setBlocked(bool blocked);
    QString userName() const { return userName_; }
    void setUserName(const QString& name);
    QString phone() const { return phone_; }
    void setPhone(const QString& phone);
    QString email() const { return email_; }
    void setEmail(const QString& email);

    // The user name, else the e-mail address, else empty: never the phone.
    QString credentials() const;

private:
    // Both flags start false, so before a load they mean "not known yet" as much as "no"; check
    // the load state before relying on them.
    bool inContactList_ = false;
    bool blocked_ = false;
    QString displayName_;
    QString companyName_;
    QUrl avatarUrl_;
    QString userName_;
    QString phone_;
    QString email_;
};

// Lets the shared pointer travel in a QVariant and in queued signal arguments.
Q_DECLARE_METATYPE(QSharedPointer<Contact>)

#pragma once

#include <QObject>
#include <Qt>

// The roles of the contact list models, as QML names them
// (ContactListModelRoles.ContactIdRole).
class ContactListModelRoles
{
    Q_GADGET
public:
    enum Role {
        ContactIdRole = 556,
        NameRole = 557,
        CompanyNameRole = 558,
        AvatarUrlRole = 559,
        CredentialsRole = 560,
        // The chat member models only.
        ChatContactRole = 561,
        ContactFlagsRole = 562,
        CommentRole = 563,
    };
    Q_ENUM(Role)
};

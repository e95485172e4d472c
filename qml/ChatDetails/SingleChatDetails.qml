import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "../MainWindow/ContactDetailsComponents"

// A one-to-one chat's details are its contact's: picture, name and login.
ContactDetailsHeader {
    id: details
    property var contactId: 0
    name: contact.displayName
    login: contact.credential
    avatarSource: contact.avatarUrl
    blocked: contact.contactIsBlocked

    ContactDetailsPresenter {
        id: contact
        objectName: "singleChatContact"
        contactId: details.contactId
    }
}

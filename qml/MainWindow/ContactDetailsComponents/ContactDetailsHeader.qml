import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0

// The top of the contact details: the large avatar, the name and the login.
Column {
    id: header
    property string name: ""
    property string login: ""
    property url avatarSource: ""
    property bool blocked: false
    spacing: Style.spacing

    Avatar {
        objectName: "contactDetailsAvatar"
        anchors.horizontalCenter: parent.horizontalCenter
        size: Style.avatarSizeLarge
        name: header.name
        source: header.avatarSource
    }
    Text {
        objectName: "contactDetailsName"
        width: header.width
        horizontalAlignment: Text.AlignHCenter
        text: header.name
        textFormat: Text.PlainText
        font: Style.titleFont
        color: Style.textTitle
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        objectName: "contactDetailsLogin"
        width: header.width
        horizontalAlignment: Text.AlignHCenter
        visible: header.login !== ""
        text: header.login
        textFormat: Text.PlainText
        font: Style.bodyFont
        color: Style.textSecondary
        elide: Text.ElideMiddle
        Accessible.name: qsTr("Login: %1").arg(header.login)
    }
    Text {
        objectName: "contactDetailsBlocked"
        width: header.width
        horizontalAlignment: Text.AlignHCenter
        visible: header.blocked
        text: qsTr("Blocked: they cannot write to you")
        font: Style.captionFont
        color: Style.error
        wrapMode: Text.Wrap
    }
}

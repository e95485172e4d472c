import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0

// The top of a group's details: its picture, its name and how many members
// it has, with the way to change name and picture for those who may.
Column {
    id: header
    property var chatId: 0
    property string name: ""
    property url avatarSource: ""
    property int membersCount: 0
    property bool canEdit: false
    signal editRequested()
    spacing: Style.spacing

    Avatar {
        objectName: "chatDetailsAvatar"
        anchors.horizontalCenter: parent.horizontalCenter
        size: Style.avatarSizeLarge
        name: header.name
        source: header.avatarSource
        colorIndex: Math.abs(Number(header.chatId) || 0) % 8
    }
    Text {
        objectName: "chatDetailsName"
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
        objectName: "chatDetailsMembersCount"
        width: header.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("%n member(s)", "", header.membersCount)
        font: Style.bodyFont
        color: Style.textSecondary
    }
    Button {
        objectName: "chatDetailsEdit"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: header.canEdit
        flat: true
        iconName: "edit_20"
        text: qsTr("Edit name and picture")
        onClicked: header.editRequested()
    }
}

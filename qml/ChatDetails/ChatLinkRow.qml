import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// The group's invitation link, with a button that copies it.
Item {
    id: row
    property string link: ""
    implicitHeight: Math.max(text.implicitHeight, copyButton.implicitHeight)

    // The copy goes through a text edit: the QML has no clipboard of its own.
    TextEdit { id: copier; visible: false; text: row.link }
    Column {
        id: text
        anchors { left: parent.left; right: copyButton.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
        Text {
            text: qsTr("Invitation link")
            font: Style.captionFont
            color: Style.textSecondary
        }
        Text {
            objectName: "chatLink"
            width: parent.width
            text: row.link
            textFormat: Text.PlainText
            font: Style.bodyFont
            color: Style.link
            elide: Text.ElideMiddle
        }
    }
    IconButton {
        id: copyButton
        objectName: "chatLinkCopy"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        iconName: "copy_20"
        text: qsTr("Copy link")
        onClicked: {
            copier.selectAll()
            copier.copy()
            copier.deselect()
        }
    }
}

import QtQuick 2.15
import QtGraphicalEffects 1.15
import com.desktop.controls 1.0
import "Initials.js" as Initials

// A round picture, or the initials of the name on the theme's placeholder
// colour of that name.
Item {
    id: avatar
    property string name: ""
    property url source: ""
    property int size: Style.avatarSize
    readonly property string initials: Initials.getInitialLetters(name, 2)
    readonly property bool hasImage: picture.item !== null && picture.item.ready

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: name

    Rectangle {
        id: placeholder
        objectName: "avatarPlaceholder"
        anchors.fill: parent
        radius: width / 2
        visible: !avatar.hasImage
        color: Style.avatarColorOfName(avatar.name)
        Text {
            textFormat: Text.PlainText
            objectName: "avatarInitials"
            anchors.centerIn: parent
            text: avatar.initials
            color: Style.textOnAvatar
            font.family: Style.fontFamily
            font.weight: Font.Bold
            font.pixelSize: Math.round(avatar.size * 0.38)
        }
    }
    // The picture and its round mask exist only for an avatar that has one:
    // lists show many avatars without.
    Loader {
        id: picture
        anchors.fill: parent
        active: String(avatar.source) !== ""
        sourceComponent: Item {
            readonly property bool ready: image.status === Image.Ready
            Image {
                id: image
                anchors.fill: parent
                source: avatar.source
                sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
                fillMode: Image.PreserveAspectCrop
                visible: false
                asynchronous: true
            }
            Rectangle { id: mask; anchors.fill: parent; radius: width / 2; visible: false }
            OpacityMask {
                anchors.fill: parent
                visible: parent.ready
                source: image
                maskSource: mask
            }
        }
    }
}

import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The avatar of a list row: initials on the name's placeholder colour, the
// picture over them once loaded. The image providers round the pictures
// themselves, so no mask or effect is needed and every backend renders it.
Rectangle {
    id: avatar
    property string name: ""
    property url source: ""
    property int size: Style.avatarSize
    readonly property bool hasImage: picture.status === Image.Ready

    implicitWidth: size
    implicitHeight: size
    radius: width / 2
    color: hasImage ? "transparent" : Style.avatarColorOfName(name)
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        visible: !avatar.hasImage
        text: FormatUtils.getInitialLetters(avatar.name, 2)
        textFormat: Text.PlainText
        color: Style.textOnAvatar
        font.family: Style.fontFamily
        font.weight: Font.Bold
        font.pixelSize: Math.round(avatar.size * 0.38)
    }
    Image {
        id: picture
        anchors.fill: parent
        // The provider rounds to at most half the picture's width: a radius
        // of the whole size asks for a circle.
        source: String(avatar.source) === "" ? "" : AppUtils.addUrlQueryItem(avatar.source, "radius", String(avatar.size * 2))
        sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
    }
}

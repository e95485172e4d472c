import QtQuick 2.15
import com.desktop.controls 1.0

// The bubble of a message: own messages in the theme's own-bubble colour,
// a flatter corner on the sender's side for the first of a group.
Rectangle {
    id: bubble
    property bool own: false
    property bool firstInGroup: true
    property bool highlighted: false
    radius: Style.radiusLarge
    color: own ? Style.bubbleOwn : Style.bubbleOther
    border.width: highlighted ? 2 : 0
    border.color: Style.accent
    Rectangle {
        visible: bubble.firstInGroup
        width: bubble.radius; height: bubble.radius
        color: bubble.color
        anchors.top: parent.top
        anchors.left: bubble.own ? undefined : parent.left
        anchors.right: bubble.own ? parent.right : undefined
        radius: Style.radiusSmall
    }
}

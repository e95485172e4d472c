import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A themed icon: name is an image of the theme ("send_20"), or source a
// resource URL of its own; tint picks the colour of its grey (see Theme.tint).
Image {
    property string name: ""
    property url resource: ""
    property string tint: "normal"
    property int size: name.endsWith("_16") ? Style.iconSizeSmall : Style.iconSize
    width: size
    height: size
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    // Nothing is fetched for an icon that is not shown.
    source: !visible ? "" : name !== "" ? Theme.icon(name, tint) : (String(resource) !== "" ? Theme.themedUrl(resource, tint) : "")
    asynchronous: false
    smooth: true
    Accessible.ignored: true
}

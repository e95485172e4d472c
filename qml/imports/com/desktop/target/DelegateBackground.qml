import QtQuick 2.15
import com.desktop.controls 1.0

// The background of a chat or contact entry in the theme's selection and
// hover colours.
Rectangle {
    property bool selected: false
    property bool hovered: false
    property bool pressed: false
    color: selected || pressed ? Style.selection : hovered ? Style.hover : "transparent"
}

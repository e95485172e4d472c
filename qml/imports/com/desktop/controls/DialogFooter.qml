import QtQuick 2.15
import com.desktop.controls 1.0

// The buttons of a dialog, right-aligned in the order given: the one that
// cancels first, the one that confirms last, on every platform.
Item {
    default property alias buttons: row.data
    implicitWidth: row.implicitWidth + 2 * Style.marginLarge
    implicitHeight: row.implicitHeight + Style.margin + Style.marginLarge
    Row {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: Style.marginLarge
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Style.marginLarge
        spacing: Style.spacing
    }
}

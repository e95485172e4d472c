import QtQuick 2.15
import com.desktop.controls 1.0

// A label with its value, read only.
Item {
    id: row
    property string label: ""
    property string value: ""
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(Style.delegateHeightSmall, valueText.implicitHeight + 2 * Style.spacing)
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Text {
        id: labelText
        anchors { left: parent.left; leftMargin: Style.spacingLarge; verticalCenter: parent.verticalCenter }
        width: Math.min(implicitWidth, parent.width * 0.45)
        text: row.label
        textFormat: Text.PlainText
        font: Style.bodyFont
        color: Style.textSecondary
        elide: Text.ElideRight
    }
    Text {
        id: valueText
        objectName: row.objectName !== "" ? row.objectName + "Value" : ""
        anchors { left: labelText.right; leftMargin: Style.spacingLarge; right: parent.right
                  rightMargin: Style.spacingLarge; verticalCenter: parent.verticalCenter }
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        font: Style.bodyFont
        color: Style.textPrimary
        wrapMode: Text.Wrap
    }
}

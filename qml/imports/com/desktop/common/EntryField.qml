import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// A labelled text entry with the message that explains a refused value.
ColumnLayout {
    id: entry
    property string label: ""
    property string errorText: ""
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias field: field
    spacing: Style.spacingSmall

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: entry.label !== ""
        text: entry.label
        font: Style.captionFont
        color: Style.textSecondary
        elide: Text.ElideRight
    }
    TextField {
        id: field
        Layout.fillWidth: true
        error: entry.errorText !== ""
        Accessible.name: entry.label !== "" ? entry.label : placeholderText
        Accessible.description: entry.errorText
    }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: entry.errorText !== ""
        text: entry.errorText
        font: Style.captionFont
        color: Style.error
        wrapMode: Text.Wrap
    }
}

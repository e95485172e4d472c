import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// What a list shows while it has nothing: a picture, a title and a hint.
ColumnLayout {
    property url image: CustomImages.emptyChats
    property string title: ""
    property string text: ""
    spacing: Style.spacing
    Image {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: Style.spacing
        source: parent.image
        sourceSize: CustomImages.emptyStateSize
        Accessible.ignored: true
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: parent.title
        font: Style.subtitleFont
        color: Style.textPrimary
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        visible: text !== ""
        text: parent.text
        font: Style.bodyFont
        color: Style.textSecondary
        wrapMode: Text.Wrap
    }
}

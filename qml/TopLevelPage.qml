import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A top-level view of one message: a picture, the title, a text and the
// actions (children) below, centred in the window.
Page {
    id: page
    property url image: CustomImages.logo
    property size imageSize: CustomImages.logoSize
    property string text: ""
    default property alias actions: actionRow.data

    background: Rectangle { color: Style.windowBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: title

    Column {
        id: column
        objectName: "pageContent"
        anchors.centerIn: parent
        width: Math.min(Style.dialogWidth + 2 * Style.marginLarge, page.width - 2 * Style.adaptiveMargin)
        spacing: Style.spacingLarge

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: page.image
            sourceSize: page.imageSize
            Accessible.ignored: true
        }
        Item { width: 1; height: Style.spacing }
        Text {
            textFormat: Text.PlainText
            objectName: "pageTitle"
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            text: page.title
            font: Style.headlineFont
            color: Style.textTitle
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            textFormat: Text.PlainText
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            text: page.text
            font: Style.bodyFont
            color: Style.textSecondary
            wrapMode: Text.Wrap
            lineHeight: 1.2
        }
        Item { width: 1; height: Style.spacing; visible: actionRow.children.length > 0 }
        Row {
            id: actionRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Style.spacing
        }
    }
}

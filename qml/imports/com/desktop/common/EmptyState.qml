import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// What a list shows while it has nothing: a picture, a title and a hint.
// A column, not a layout: the wrapped texts take their height from the
// width they are given.
Column {
    id: state
    property url image: CustomImages.emptyChats
    property string title: ""
    property string text: ""
    spacing: Style.spacing
    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        source: state.image
        sourceSize: CustomImages.emptyStateSize
        Accessible.ignored: true
    }
    Item { width: 1; height: Style.spacing }
    Text {
        textFormat: Text.PlainText
        width: state.width
        horizontalAlignment: Text.AlignHCenter
        text: state.title
        font: Style.subtitleFont
        color: Style.textPrimary
        wrapMode: Text.Wrap
    }
    Text {
        textFormat: Text.PlainText
        width: state.width
        horizontalAlignment: Text.AlignHCenter
        visible: text !== ""
        text: state.text
        font: Style.bodyFont
        color: Style.textSecondary
        wrapMode: Text.Wrap
    }
}

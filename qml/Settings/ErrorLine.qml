import QtQuick 2.15
import com.desktop.controls 1.0

// The error under a form's fields. Its room is kept while there is none, so
// that a dialog keeps its size (and its fields stay under the pointer) when
// one appears; the text itself shows only when there is one.
Item {
    id: line
    property alias text: label.text
    property alias labelName: label.objectName
    property int lines: 2
    width: parent ? parent.width : implicitWidth
    implicitHeight: metrics.height * lines
    FontMetrics { id: metrics; font: Style.captionFont }
    Text {
        id: label
        width: parent.width
        visible: text !== ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: line.lines
        elide: Text.ElideRight
        font: Style.captionFont
        color: Style.error
    }
}

import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// The primary action of a form: while its step is under way the label
// gives way to a busy indicator.
Button {
    id: button
    property string label: ""
    property bool working: false
    highlighted: true
    text: working ? "" : label
    Accessible.name: label
    BusyIndicator {
        anchors.centerIn: parent
        height: parent.height - Style.spacing
        width: height
        visible: running
        running: button.working
    }
}

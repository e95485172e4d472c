import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// One page of the settings: its title over a column of sections that
// scrolls when the window is small.
Item {
    id: page
    property string title: ""
    // The settings' notices (a ToastManager), set by the dialog.
    property var toasts: null
    default property alias content: column.data
    // Asks the settings to show another of their pages.
    signal pageRequested(string name)
    Accessible.role: Accessible.Pane
    Accessible.name: title

    Text {
        id: heading
        anchors { left: parent.left; right: parent.right; top: parent.top }
        leftPadding: Style.marginLarge
        rightPadding: Style.marginLarge
        topPadding: Style.margin
        bottomPadding: Style.spacing
        text: page.title
        textFormat: Text.PlainText
        font: Style.titleFont
        color: Style.textTitle
        elide: Text.ElideRight
    }
    Flickable {
        id: flick
        anchors { left: parent.left; right: parent.right; top: heading.bottom; bottom: parent.bottom }
        clip: true
        // Room below the last row, so that the end reads as the end.
        contentHeight: column.implicitHeight + Style.marginLarge
        boundsBehavior: Flickable.StopAtBounds
        // Shown whenever the page is longer than its room: without it a
        // heading at the bottom edge looks like the page's last line.
        ScrollBar.vertical: ScrollBar { objectName: "settingsScrollBar"; policy: ScrollBar.AlwaysOn }
        FocusInView { flickable: flick }
        Column {
            id: column
            x: Style.margin
            width: flick.width - 2 * Style.margin
            spacing: Style.spacing
        }
    }
}

import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
import "../MainWindow"

// A row of a contact list: avatar, name and a second line (company or login).
ItemDelegate {
    id: row
    property var contactId: 0
    property string name: ""
    property string detail: ""
    property url avatarSource: ""
    property bool selected: false
    property bool current: false
    property bool showFocus: false

    implicitHeight: Style.delegateHeightSmall + Style.spacing
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: detail !== "" ? name + ", " + detail : name

    background: DelegateBackground {
        selected: row.selected
        hovered: row.hovered
        pressed: row.down
        FocusRing { control: null; shown: row.showFocus && row.current; anchors.margins: 1; radius2: 0 }
    }
    // The parts sit on the row itself rather than in a content item made
    // after it, the texts declared before what their places hang on: an
    // item takes up its anchors when it is complete, the last declared
    // first, so each text is laid out once, at its settled place.
    contentItem: null
    Text {
        anchors { left: title.left; right: parent.right; rightMargin: row.rightPadding; top: parent.verticalCenter; topMargin: 3 }
        visible: row.detail !== ""
        text: row.detail
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        font: Style.bodyFont
        color: Style.textSecondary
        elide: Text.ElideRight
    }
    Text {
        id: title
        anchors { left: avatar.right; leftMargin: Style.spacingLarge; right: parent.right; rightMargin: row.rightPadding }
        anchors.bottom: row.detail !== "" ? parent.verticalCenter : undefined
        anchors.verticalCenter: row.detail !== "" ? undefined : parent.verticalCenter
        text: row.name
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        font: Style.bodyMediumFont
        color: Style.textPrimary
        elide: Text.ElideRight
    }
    ListAvatar {
        id: avatar
        anchors { left: parent.left; leftMargin: row.leftPadding; verticalCenter: parent.verticalCenter }
        name: row.name
        source: row.avatarSource
    }
}

import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// Above the editor: the message being answered or edited, with a button that
// leaves the reply or the edit (as Escape does).
Item {
    id: bar
    property bool editing: false
    property string title: ""
    property string quote: ""
    signal closeRequested()
    implicitHeight: visible ? Style.controlHeight + Style.spacingSmall : 0
    height: implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    IconImage {
        id: icon
        anchors { left: parent.left; leftMargin: Style.margin; verticalCenter: parent.verticalCenter }
        name: bar.editing ? "edit_20" : "reply_20"
        tint: "accent"
    }
    Rectangle {
        id: stripe
        anchors { left: icon.right; leftMargin: Style.spacing; top: parent.top; bottom: parent.bottom
                  topMargin: Style.spacingSmall; bottomMargin: Style.spacingSmall }
        width: 2
        radius: 1
        color: Style.accent
    }
    Column {
        anchors { left: stripe.right; leftMargin: Style.spacing; right: close.left; rightMargin: Style.spacing
                  verticalCenter: parent.verticalCenter }
        Label {
            objectName: bar.editing ? "editBarTitle" : "replyBarTitle"
            width: parent.width
            text: bar.title
            font: Style.bodyMediumFont
            color: Style.accent
            elide: Text.ElideRight
        }
        Label {
            objectName: bar.editing ? "editBarText" : "replyBarText"
            width: parent.width
            // One line. The answered message comes rendered by its entities,
            // as its quote in the reply's bubble shows it (its links are not
            // followed from here); the edited one as plain text.
            text: bar.editing ? bar.quote.replace(/\n/g, " ") : bar.quote.replace(/<br>/g, " ")
            textFormat: bar.editing ? Text.PlainText : Text.StyledText
            linkColor: Style.textSecondary
            font: Style.bodyFont
            color: Style.textSecondary
            elide: Text.ElideRight
        }
    }
    IconButton {
        id: close
        objectName: bar.editing ? "editBarClose" : "replyBarClose"
        anchors { right: parent.right; rightMargin: Style.spacingSmall; verticalCenter: parent.verticalCenter }
        iconName: "close_20"
        text: bar.editing ? qsTr("Cancel editing") : qsTr("Cancel reply")
        onClicked: bar.closeRequested()
    }
}

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// One step of signing in or registering: its title and text, its fields (the
// children), the service's message for this step and the primary action.
// The objectName prefixes the names of the message ("<name>Error"), the
// action ("<name>Submit") and the way back ("<name>Back").
FocusScope {
    id: page
    property string title: ""
    // A picture above the title, if any.
    property url image: ""
    property size imageSize: Qt.size(64, 64)
    property string text: ""
    property string errorText: ""
    property string submitText: qsTr("Continue")
    property bool showSubmit: true
    property bool canSubmit: true
    property bool canGoBack: true
    // The field that takes the focus when the page is shown or refused.
    property Item firstField: null
    default property alias fields: fieldColumn.data
    property alias actions: actionColumn.data

    // The step was sent and its answer is awaited: the action shows it, the
    // fields take nothing.
    property bool waiting: false
    readonly property bool working: waiting || RegistrationService.busy === true
    // Until the container is open nothing may reach the account.
    readonly property bool preparing: RegistrationService.containerReady !== true

    // Shown while an answer is long in coming: the core keeps trying to
    // reach the server, and the step goes on once it does.
    property string noticeText: ""
    property int slowAnswerMs: 8000

    onWaitingChanged: if (!waiting) noticeText = ""

    signal submitted()
    signal back()

    function submit() {
        if (!showSubmit || !canSubmit || working || preparing)
            return
        errorText = ""
        waiting = true
        submitted()
    }

    function showError(text) {
        waiting = false
        noticeText = ""
        errorText = text
        refocus()
    }

    function refocus() {
        if (firstField)
            firstField.forceActiveFocus()
        else
            page.forceActiveFocus()
    }

    function reset() {
        waiting = false
        noticeText = ""
        errorText = ""
    }

    Timer {
        interval: page.slowAnswerMs
        running: page.waiting && page.visible
        onTriggered: page.noticeText = qsTr("No answer from the server yet. Check your connection: the step goes on as soon as the server is reached.")
    }

    Keys.onReturnPressed: submit()
    Keys.onEnterPressed: submit()
    Keys.onEscapePressed: if (canGoBack && !working) back()

    Button {
        id: backButton
        objectName: page.objectName + "Back"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: Style.adaptiveMargin
        visible: page.canGoBack
        enabled: !page.working
        flat: true
        iconName: "back_20"
        text: qsTr("Back")
        onClicked: page.back()
    }

    // The form, centred in the space below the way back; it fits the
    // smallest window.
    Item {
        id: area
        anchors.fill: parent
        anchors.topMargin: backButton.visible ? backButton.height + Style.adaptiveMargin : 0

        ColumnLayout {
            id: column
            width: Math.min(Style.dialogWidth, page.width - 2 * Style.adaptiveMargin)
            // As high as the area, the form centred by a spring above and
            // below it: a column that took its height from its wrapped texts
            // would resize itself while it arranges them, which Qt Quick
            // Layouts cut short with a warning when the page is made at its
            // full size.
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; bottom: parent.bottom }
            spacing: Style.spacingLarge

            Item { Layout.fillHeight: true }

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: Style.spacing
                visible: page.image != ""
                source: page.image
                sourceSize: page.imageSize
                Accessible.ignored: true
            }
            Text {
                textFormat: Text.PlainText
                objectName: page.objectName + "Title"
                Layout.fillWidth: true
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
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: text !== ""
                text: page.text
                font: Style.bodyFont
                color: Style.textSecondary
                wrapMode: Text.Wrap
                lineHeight: 1.2
            }
            ColumnLayout {
                id: fieldColumn
                Layout.fillWidth: true
                Layout.fillHeight: false
                Layout.topMargin: Style.spacing
                spacing: Style.spacingLarge
                enabled: !page.working
            }
            // The service's message for this step.
            FormMessage {
                Layout.fillWidth: true
                textObjectName: page.objectName + "Error"
                text: page.errorText !== "" ? page.errorText : page.noticeText
                notice: page.errorText === ""
            }
            BusyButton {
                objectName: page.objectName + "Submit"
                Layout.fillWidth: true
                Layout.topMargin: Style.spacing
                visible: page.showSubmit
                enabled: page.canSubmit && !page.working && !page.preparing
                label: page.submitText
                working: (page.working && page.waiting) || page.preparing
                onClicked: page.submit()
            }
            ColumnLayout {
                id: actionColumn
                Layout.fillWidth: true
                Layout.fillHeight: false
                spacing: Style.spacing
            }
            Item { Layout.fillHeight: true }
        }
    }
}

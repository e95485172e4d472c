import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The day the following messages were written on.
Item {
    id: dateRow
    property var date
    objectName: "dateRow"
    // Worked out again on every tick of the time updater: a chat left open
    // over midnight moves its "Today" to "Yesterday".
    readonly property string label: labelOf(date, FormatUtils.timeUpdater)

    function labelOf(date, timeUpdater) {
        if (!date)
            return ""
        const today = new Date()
        // A QDate arrives as that day's midnight in UTC, which west of UTC is
        // the evening before: the day is read back in UTC and taken at its
        // local noon, clear of an hour's slip in the engine's local time.
        const given = new Date(date)
        const day = new Date(given.getUTCFullYear(), given.getUTCMonth(), given.getUTCDate(), 12)
        if (day.toDateString() === today.toDateString())
            return qsTr("Today")
        const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1, 12)
        if (day.toDateString() === yesterday.toDateString())
            return qsTr("Yesterday")
        return Qt.formatDate(day, Qt.locale().dateFormat(Locale.LongFormat))
    }
    implicitHeight: chip.height + 2 * Style.spacing
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Rectangle {
        id: chip
        anchors.centerIn: parent
        width: dateText.implicitWidth + 2 * Style.spacingLarge
        height: dateText.implicitHeight + Style.spacing
        radius: height / 2
        color: Style.tonal
        Text {
            id: dateText
            objectName: "dateRowText"
            anchors.centerIn: parent
            text: dateRow.label
            font: Style.captionFont
            color: Style.textSecondary
        }
    }
}

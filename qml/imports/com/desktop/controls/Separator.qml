import QtQuick 2.15
import com.desktop.controls 1.0

// A hairline between sections; vertical when vertical is set.
Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? Style.separatorWidth : 1
    implicitHeight: vertical ? 1 : Style.separatorWidth
    color: Style.separator
    Accessible.role: Accessible.Separator
}

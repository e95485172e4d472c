import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import com.desktop.controls 1.0

T.BusyIndicator {
    id: control
    implicitWidth: 32
    implicitHeight: 32
    padding: 2
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("Loading")

    contentItem: Item {
        implicitWidth: 28
        implicitHeight: 28
        visible: control.running
        RotationAnimator on rotation {
            running: control.running && control.visible
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
        // Painted once, the arc turns as a picture: a shape drawn through a
        // multisampled layer makes a software rasteriser compile shaders for
        // about a tenth of a second in the first frame that shows it.
        Canvas {
            anchors.fill: parent
            readonly property color color: Style.accent
            onColorChanged: requestPaint()
            // The picture keeps the ratio it was painted at: on a screen of
            // another scale it would be stretched and blurred.
            readonly property real ratio: Screen.devicePixelRatio
            onRatioChanged: requestPaint()
            onPaint: {
                var painter = getContext("2d")
                painter.reset()
                painter.lineWidth = 3
                painter.lineCap = "round"
                painter.strokeStyle = color
                painter.beginPath()
                painter.arc(width / 2, height / 2, Math.max(0, width / 2 - 2), -Math.PI / 2, Math.PI, false)
                painter.stroke()
            }
        }
    }
}

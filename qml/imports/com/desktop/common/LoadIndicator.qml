import QtQuick 2.15
import QtQuick.Shapes 1.15
import com.desktop.controls 1.0

// A ring that fills clockwise from twelve o'clock as progress goes from 0 to
// 1; while indeterminate a quarter arc turns. Shown over images that load.
Item {
    id: indicator
    property real progress: 0
    property bool indeterminate: false
    property int lineWidth: 3
    property color color: Style.accent
    property color trackColor: Style.separator
    implicitWidth: 32
    implicitHeight: 32
    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Loading")

    Item {
      anchors.fill: parent
      RotationAnimator on rotation {
          running: indicator.indeterminate && indicator.visible
          from: 0; to: 360; duration: 1000; loops: Animation.Infinite
      }
      Shape {
        id: shape
        anchors.fill: parent
        // The multisampled layer only while shown, as the busy indicator's.
        layer.enabled: shape.visible
        layer.samples: 4
        layer.smooth: true
        ShapePath {
            strokeColor: indicator.trackColor
            strokeWidth: indicator.lineWidth
            fillColor: "transparent"
            PathAngleArc {
                centerX: shape.width / 2; centerY: shape.height / 2
                radiusX: shape.width / 2 - indicator.lineWidth; radiusY: radiusX
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: indicator.color
            strokeWidth: indicator.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: shape.width / 2; centerY: shape.height / 2
                radiusX: shape.width / 2 - indicator.lineWidth; radiusY: radiusX
                startAngle: -90
                sweepAngle: indicator.indeterminate ? 90 : 360 * Math.max(0, Math.min(1, indicator.progress))
            }
        }
      }
    }
}

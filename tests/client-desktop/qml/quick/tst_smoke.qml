import QtQuick 2.15
import QtTest 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0

Item {
    width: 400; height: 300
    Button { id: b; text: "x" }
    Avatar { id: a; name: "John Doe" }
    TestCase {
        name: "Smoke"
        when: windowShown
        function test_load() { compare(a.initials, "JD") }
    }
}

import QtQuick 2.15
import QtTest 1.15
import com.desktop.common 1.0

// The file a save dialog offers in the folder the choosers were left in, and
// the folder of a chosen file.
TestCase {
    name: "ChooserFolder"

    property url before: ""
    function init() { before = ChooserFolder.lastUsed }
    function cleanup() { ChooserFolder.lastUsed = before }

    function test_fileIn_data() {
        return [
            { tag: "root", folder: "file:///", name: "report.bin", file: "file:///report.bin" },
            { tag: "folder ending in a slash", folder: "file:///home/bob/", name: "report.bin",
              file: "file:///home/bob/report.bin" },
            { tag: "characters of a URL", folder: "file:///home/bob", name: "a b#1%?.bin",
              file: "file:///home/bob/a%20b%231%25%3F.bin" },
            { tag: "cyrillic", folder: "file:///home/bob", name: "отчёт за май.txt",
              file: "file:///home/bob/%D0%BE%D1%82%D1%87%D1%91%D1%82%20%D0%B7%D0%B0%20%D0%BC%D0%B0%D0%B9.txt" }
        ]
    }

    function test_fileIn(data) {
        ChooserFolder.lastUsed = data.folder
        compare(ChooserFolder.fileIn(data.name), data.file)
    }

    function test_folderOf_data() {
        return [
            { tag: "file in a folder", file: "file:///home/bob/report.bin", folder: "file:///home/bob" },
            { tag: "file at the root", file: "file:///report.bin", folder: "file:///" },
            { tag: "encoded names", file: "file:///home/bob/a%20b/%D0%BE%D1%82.txt", folder: "file:///home/bob/a%20b" },
            { tag: "no file", file: "", folder: "" },
            { tag: "a folder, not a file", file: "file:///home/bob/", folder: "" }
        ]
    }

    function test_folderOf(data) {
        compare(ChooserFolder.folderOf(data.file), data.folder)
    }
}

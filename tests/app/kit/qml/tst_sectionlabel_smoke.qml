import QtQuick
import QtTest
import Vesk.Kit

TestCase {
    name: "KitImports"
    SectionLabel { id: label; title: "x" }
    function test_import() { compare(label.text, "x") }
}

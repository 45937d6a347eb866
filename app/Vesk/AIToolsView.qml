// Sheet content; empty until it is built.
import QtQuick

SheetPlaceholder {}

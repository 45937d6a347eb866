// The software tab's page; an empty frame in the tab's colours until it is built.
import QtQuick

PagePlaceholder {
    tab: "software"
}

import QtQuick

// Keeps the keyboard focus in sight: whenever the focus moves within
// `window`, every scrolling area that holds the focused control scrolls just
// far enough to show it whole (with a small margin), innermost first. Put one
// in each window.
QtObject {
    id: reveal
    property Window window
    property real margin: 12

    function isFlickable(item) {
        return item.contentItem !== undefined && item.contentY !== undefined
               && item.flickableDirection !== undefined
    }

    function show(item) {
        if (!item) return
        let target = item
        for (let p = item.parent; p; p = p.parent) {
            if (!isFlickable(p) || p.contentHeight <= p.height) continue
            const top = target.mapToItem(p.contentItem, 0, 0).y
            const bottom = top + target.height
            const lowest = p.originY + p.contentHeight - p.height
            if (top - margin < p.contentY) {
                p.contentY = Math.max(p.originY, top - margin)
            } else if (bottom + margin > p.contentY + p.height) {
                p.contentY = Math.min(lowest, Math.max(p.originY, bottom + margin - p.height))
            }
            target = p
        }
    }

    property Connections watcher: Connections {
        target: reveal.window
        function onActiveFocusItemChanged() { reveal.show(reveal.window.activeFocusItem) }
    }
}

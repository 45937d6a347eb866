// AppIcons: application icons for the software page. An icon named by a
// desktop entry is looked up in the icon theme (QIcon::fromTheme), then in
// the hicolor folders and the pixmaps folders of every data folder; a file
// path is read as it is, then its other forms beside it. A picture that
// draws nothing (an SVG that refers to what it lacks) counts as not found,
// and the next source is tried. Lookups and drawing run on the "software.icons"
// lane, never on the GUI thread; views ask through the image provider
// "appicon" that install() adds to their engine.
#ifndef VESK_APP_SOFTWARE_APPICONS_H_
#define VESK_APP_SOFTWARE_APPICONS_H_

#include <QImage>
#include <QSize>
#include <QString>

class QQmlEngine;

namespace AppIcons {

// The image address of an icon name or file; empty without one.
QString url(const QString& icon);
// The icon drawn at `size` (its natural size when invalid); a plain tile
// when none is found. Blocks on the disk: off the GUI thread.
QImage image(const QString& icon, const QSize& size);
// Adds the provider to `engine` once.
void install(QQmlEngine* engine);

}  // namespace AppIcons

#endif  // VESK_APP_SOFTWARE_APPICONS_H_

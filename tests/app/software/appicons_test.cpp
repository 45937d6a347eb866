// Application icons over a fixture icon theme: a picture that parses but
// draws nothing (an SVG whose fill refers to a pattern it lacks) is passed
// over for the next form of the same icon, and only when every form is
// blank does the row get the plain tile.
#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

#include "fixture.h"
#include "software/AppIcons.h"

namespace {

const QByteArray kBlankSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">"
    "<rect width=\"48\" height=\"48\" fill=\"url(#pattern1888)\"/></svg>";
const QByteArray kBlueSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">"
    "<rect width=\"48\" height=\"48\" fill=\"#0000ff\"/></svg>";

QByteArray redPng() {
  QImage red(48, 48, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  return out;
}

QRgb middle(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32).pixel(image.width() / 2, image.height() / 2); }

TEST(AppIcons, ABlankPictureFallsBackToTheNextFormOfTheIcon) {
  SoftwareFixture f;
  const QString theme = f.systemData + "/icons/hicolor";
  SoftwareFixture::write(theme + "/index.theme",
                         "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                         "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
  QIcon::setThemeSearchPaths({f.systemData + "/icons"});
  QIcon::setThemeName(QStringLiteral("hicolor"));

  // Each icon name is used once: lookups of a name are kept for the process.
  SoftwareFixture::write(theme + "/scalable/apps/vesk-test-blank-then-png.svg", kBlankSvg);
  SoftwareFixture::write(f.systemData + "/pixmaps/vesk-test-blank-then-png.png", redPng());
  SoftwareFixture::write(theme + "/scalable/apps/vesk-test-only-blank.svg", kBlankSvg);
  SoftwareFixture::write(theme + "/scalable/apps/vesk-test-drawn.svg", kBlueSvg);
  SoftwareFixture::write(f.home + "/apps/foo/icon.svg", kBlankSvg);
  SoftwareFixture::write(f.home + "/apps/foo/icon.png", redPng());

  struct Case {
    const char* what;
    QString icon;
    QRgb want;
  };
  const QRgb tile = AppIcons::image(QString(), QSize(32, 32)).convertToFormat(QImage::Format_ARGB32).pixel(16, 16);
  const Case cases[] = {
      {"a blank theme SVG, a PNG in pixmaps", "vesk-test-blank-then-png", qRgb(255, 0, 0)},
      {"a blank file, a PNG beside it", f.home + "/apps/foo/icon.svg", qRgb(255, 0, 0)},
      {"only a blank SVG", "vesk-test-only-blank", tile},
      {"an SVG that draws", "vesk-test-drawn", qRgb(0, 0, 255)},
  };
  for (const Case& c : cases) {
    const QImage image = AppIcons::image(c.icon, QSize(32, 32));
    ASSERT_FALSE(image.isNull()) << c.what;
    EXPECT_EQ(middle(image), c.want) << c.what << ": " << std::hex << middle(image);
  }
  QIcon::setThemeName(QString());
}

}  // namespace

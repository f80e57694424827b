/*
 * Keeps a tile's tag and its accessible name in step: "0" is read as "Boş", "12" as "Pafta 12".
 */
#include "viewer/mosaictiles.h"

#include "widgets/imagecontrol.h"

namespace karvelo::viewer {

void MosaicTiles::setTileTag(int index, const QString& tag) {
    Image1[index]->setTag(tag);
    Image1[index]->setAccessibleName(tag == QStringLiteral("0") ? QStringLiteral("Boş")
                                                                : QStringLiteral("Pafta ") + tag);
}

} // namespace karvelo::viewer

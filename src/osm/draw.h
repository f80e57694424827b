#pragma once

#include "osm/extract.h"
#include "osm/plan.h"

#include <QImage>

#include <memory>
#include <string>

namespace karvelo::osm {

// Registers the fonts the style names (DejaVu) from dir with the renderer; once, before any drawing.
// False when none could be registered.
bool registerFonts(const std::string& dir);

// Reads the faces the style names into the renderer's memory, so that drawing opens no font file; false
// when one is missing.
bool loadStyleFaces();

// Draws sheets of an extract with Mapnik and the project's own style (a Qt resource). One painter draws
// one sheet at a time; painters on several threads may draw at once, each its own sheet. Made before the
// reader gives up opening files: loading the style looks for its fonts and projections by name.
class SheetPainter {
public:
    SheetPainter();
    ~SheetPainter();
    SheetPainter(const SheetPainter&) = delete;
    SheetPainter& operator=(const SheetPainter&) = delete;

    // The sheet at its own size; the overview with the grid and its numbers drawn on it.
    QImage draw(const Extract& extract, const Plan& plan, const SheetPlan& sheet);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace karvelo::osm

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

// Draws sheets of an extract with Mapnik and the project's own style (a Qt resource). One painter draws
// one sheet at a time; painters on several threads may draw at once, each its own sheet.
class SheetPainter {
public:
    SheetPainter(const Extract& extract, const Plan& plan);
    ~SheetPainter();
    SheetPainter(const SheetPainter&) = delete;
    SheetPainter& operator=(const SheetPainter&) = delete;

    // The sheet at its own size; the overview with the grid and its numbers drawn on it.
    QImage draw(const SheetPlan& sheet);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace karvelo::osm

#pragma once

#include "mapdb/database.h"
#include "mapdb/recordset.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace karvelo::widgets {

struct AppContext;

// What the main window's parts share, held by the window: the map database connection db, the recordset
// rs of the last statement opened into it, that statement's text sql, the hidden boxes Text2 (the sheet on
// show) and Text4 (the place last picked), and the procedures one part runs of another's. A part knows the
// others only through this.
class AtlasState {
public:
    explicit AtlasState(AppContext& context) : m_context(context) {}
    virtual ~AtlasState() = default;
    AtlasState(const AtlasState&) = delete;
    AtlasState& operator=(const AtlasState&) = delete;

    AppContext& context() const { return m_context; }

    std::unique_ptr<mapdb::Database> db;
    std::unique_ptr<mapdb::Recordset> rs;
    QString sql;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text4 = nullptr;

    // Runs a handler's body; a database failure is told to the user and ends the handler (false).
    bool guarded(const std::function<void()>& body);

    // The place list's: lists the places on the sheet on show.
    virtual void harita() = 0;
    // The place list's: the selected entry's text; empty when none is selected.
    virtual QString pickedPlaceName() const = 0;
    // The place list's: the place-name box Text3.
    virtual void setPlaceName(const QString& name) = 0;
    // The viewer's: the sheet part of a click on the list, for the entry's sheet number.
    virtual void showListedSheet(std::int32_t sheet) = 0;
    // The viewer's: false when the viewport holds no picture.
    virtual bool sheetPictureShown() const = 0;
    // The place list's: after the question, gives the picked place this point on its sheet, or takes its
    // point away (nothing); true once written.
    virtual bool markPickedPlace(std::optional<QPoint> point) = 0;

    // The city the atlas shows, as its headings and printed sheets name it.
    QString cityName;

private:
    AppContext& m_context;
};

} // namespace karvelo::widgets

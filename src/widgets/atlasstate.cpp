/*
 * Runs a handler's body so that a mapdb::DbError thrown in it rolls back the open database,
 * reaches the user as a critical message, and returns false.
 */
#include "widgets/atlasstate.h"

#include "mapdb/dberror.h"
#include "platform/messageboxes.h"
#include "widgets/appcontext.h"

namespace karvelo::widgets {

bool AtlasState::guarded(const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const mapdb::DbError& e) {
        if (db)
            db->Rollback();
        m_context.messages->tell(e.message(), platform::MessageBoxes::Icon::Critical);
        return false;
    }
}

} // namespace karvelo::widgets

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace karvelo::widgets {

// Rows a list shows without holding them: the list asks for the rows on screen as it needs them and keeps
// only a few pages of them, so that a list of ten million entries costs what one screenful does.
class ListRows {
public:
    virtual ~ListRows() = default;
    virtual int count() const = 0;
    // The rows [first, first + n): their texts in UTF-8, item data and neighbourhoods (UTF-8; empty:
    // none, and the list may be left short where the rest have none); fewer past the end, none when they
    // could not be read.
    virtual void read(int first, int n, QList<QByteArray>& texts, QList<std::int32_t>& itemData,
                      QList<QByteArray>& neighbourhoods) = 0;
    // Where an entry of this text would stand in the list's order: the first row not before it.
    virtual int positionOf(const QString& text) = 0;
    // Whether the rows changed since they were counted (another desk's edit); counted again when so.
    virtual bool changed() = 0;
    // Rows still being counted (a broad search): the list calls countMore() whenever it is idle, and shows
    // the rows count() has grown by, until complete().
    virtual bool complete() const { return true; }
    virtual void countMore() {}
};

} // namespace karvelo::widgets

/*
 * Writes a single-picture GIF into memory. encodeGif reduces the picture to palette indexes,
 * writes the header, the colour table and the image descriptor, then compresses the pixels row by
 * row with LZW. The codes go through a bit packer that appends to the same byte array, so it must
 * be finished before the closing byte is added.
 */
#include "imaging/gifwriter.h"

#include <QHash>

#include <cstdint>

namespace karvelo::imaging {

namespace {

// Packs variable-width codes least significant bit first into sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : m_out(out) {}
    void write(int code, int bits) {
        // Fewer than 8 bits are left over from the call before, so a code of up to 12 bits fits
        // the accumulator easily.
        m_acc |= static_cast<std::uint32_t>(code) << m_bits;
        m_bits += bits;
        while (m_bits >= 8) {
            push(static_cast<char>(m_acc & 0xFF));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    // Pads the last partial byte with zero bits, writes out the block still being filled, then
    // adds the empty block that ends the image data. Without this call the last codes would stay
    // in the buffers.
    void finish() {
        if (m_bits > 0)
            push(static_cast<char>(m_acc & 0xFF));
        m_acc = 0;
        m_bits = 0;
        flushBlock();
        m_out.append('\0');
    }

private:
    void push(char byte) {
        m_block.append(byte);
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock() {
        if (m_block.isEmpty())
            return;
        // The length goes before the data in one byte, which is why push flushes at 255.
        m_out.append(static_cast<char>(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }
    QByteArray& m_out;
    QByteArray m_block;
    std::uint32_t m_acc = 0;
    int m_bits = 0;
};

// GIF stores its 16-bit numbers low byte first.
void putShort(QByteArray& out, int v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

} // namespace

QByteArray encodeGif(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_Indexed8);
    const QList<QRgb> colours = image.colorTable();
    // The table length must be a power of two: 5 colours give 3 bits and 8 entries, the last 3
    // filled with black.
    int tableBits = 1;
    while ((1 << tableBits) < colours.size())
        ++tableBits;
    const int tableSize = 1 << tableBits;

    QByteArray out;
    out.append("GIF89a", 6);
    putShort(out, image.width());
    putShort(out, image.height());
    // The top bit announces a global colour table; the low three bits hold its size as bits minus
    // one. 256 colours give 0xF7.
    out.append(static_cast<char>(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)));
    out.append('\0'); // background colour
    out.append('\0'); // aspect ratio
    for (int i = 0; i < tableSize; ++i) {
        const QRgb c = i < colours.size() ? colours[i] : 0;
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    out.append(',');
    putShort(out, 0);
    putShort(out, 0);
    putShort(out, image.width());
    putShort(out, image.height());
    out.append('\0'); // no local table, not interlaced

    // GIF asks for at least 2 here, even for a two-colour picture.
    const int minCodeSize = std::max(2, tableBits);
    out.append(static_cast<char>(minCodeSize));
    const int clearCode = 1 << minCodeSize;
    int codeSize = minCodeSize + 1;
    // The last code in use. Clear and end take the two codes after the pixel values, so the first
    // new string gets clearCode + 2.
    int maxCode = clearCode + 1;
    QHash<std::uint32_t, std::uint16_t> table;
    table.reserve(4096);
    CodeWriter writer(out);
    writer.write(clearCode, codeSize);
    // The code of the longest known string that ends at the last pixel read; -1 until there is
    // one. A single pixel is its own code.
    int current = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int pixel = row[x];
            if (current < 0) {
                current = pixel;
                continue;
            }
            // A string is its prefix code plus one more pixel. The pixel fills the low 8 bits, so
            // no two pairs share a key.
            const std::uint32_t key =
                (static_cast<std::uint32_t>(current) << 8) | static_cast<std::uint32_t>(pixel);
            const auto found = table.constFind(key);
            if (found != table.cend()) {
                current = *found;
                continue;
            }
            writer.write(current, codeSize);
            table.insert(key, static_cast<std::uint16_t>(++maxCode));
            // The decoder builds each entry one code later than this side, so the width grows only
            // when the new code itself needs it: with 3-bit codes, on adding 8, not 7.
            if (maxCode >= (1 << codeSize))
                ++codeSize;
            // Codes may not exceed 12 bits, so the table starts afresh. The clear code still goes
            // out at the old width.
            if (maxCode == 4095) {
                writer.write(clearCode, codeSize);
                table.clear();
                codeSize = minCodeSize + 1;
                maxCode = clearCode + 1;
            }
            current = pixel;
        }
    }
    if (current >= 0)
        writer.write(current, codeSize);
    writer.write(clearCode + 1, codeSize);
    writer.finish();
    out.append(';');
    return out;
}

} // namespace karvelo::imaging

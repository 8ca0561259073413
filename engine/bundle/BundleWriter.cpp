/*
 * Writes an AccoBundleData in the little-endian layout BundleReader parses and gzips it,
 * optionally saving the result to a file. writeAccoPayload first checks that every source note
 * fits its narrow fields, then emits magic, version, the seven section counts and each section
 * through PayloadOut. The section order and field order mirror readSections and
 * readRepresentative/readVariant, so changing one side means changing the other. gzipAccoPayload
 * compresses at level 9 with a fixed header, and writeAccoBundleFile writes to a temporary file
 * before replacing the target.
 */
#include "engine/bundle/BundleWriter.h"

#include <zlib.h>

#include <cstring>

namespace corvato
{
namespace
{
// Little-endian appender over a memory block.
class PayloadOut
{
public:
    // Bytes are split by shifting, so the layout is little-endian on any host.
    void u32 (std::uint32_t v)
    {
        const unsigned char b[4] { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16),
                                   (unsigned char) (v >> 24) };
        out.write (b, 4);
    }
    void i32 (std::int32_t v) { u32 (static_cast<std::uint32_t> (v)); }
    void u16 (std::uint16_t v)
    {
        const unsigned char b[2] { (unsigned char) v, (unsigned char) (v >> 8) };
        out.write (b, 2);
    }
    void u8 (std::uint8_t v) { out.write (&v, 1); }
    // The bit pattern is written as two 32-bit words, low word first, which is the order leDouble
    // reassembles.
    void f64 (double v)
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &v, sizeof bits);
        u32 (static_cast<std::uint32_t> (bits));
        u32 (static_cast<std::uint32_t> (bits >> 32));
    }
    // Counts are written as 32-bit values, the width the reader's count fields use.
    void count (size_t n) { u32 (static_cast<std::uint32_t> (n)); }
    // The length is in UTF-8 bytes, not characters, which is what textBytes expects.
    void text (const juce::String& s)
    {
        const auto bytes = s.getNumBytesAsUTF8();
        count (bytes);
        out.write (s.toRawUTF8(), bytes);
    }
    void numberList (const std::vector<double>& values)
    {
        count (values.size());
        for (auto v : values)
            f64 (v);
    }
    void numberGrid (const std::vector<std::vector<double>>& rows)
    {
        count (rows.size());
        for (const auto& row : rows)
            numberList (row);
    }
    void textGrid (const std::vector<juce::StringArray>& rows)
    {
        count (rows.size());
        for (const auto& row : rows)
        {
            count (static_cast<size_t> (row.size()));
            for (const auto& t : row)
                text (t);
        }
    }
    // No count is written here: the template counts are already in the header.
    void templates (const std::vector<AccoConcatTemplate>& list)
    {
        for (const auto& t : list)
        {
            f64 (t.weight);
            count (t.representativeIds.size());
            for (auto id : t.representativeIds)
                i32 (id);
        }
    }

    // The stream appends into block. After flush, getDataSize gives the bytes written.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out { block, false };
};

// The value must lie from 0 to maxValue inclusive; 0xffff and 0xff match the u16 and u8 fields
// notes are written with.
bool fits (std::int32_t v, std::int32_t maxValue) { return v >= 0 && v <= maxValue; }
} // namespace

AccoBundleBytes writeAccoPayload (const AccoBundleData& data)
{
    AccoBundleBytes result;
    // Every note is checked before any byte is written, so a note that would be cut short (for
    // example a pitch of 300) yields an error naming its index and no payload.
    for (size_t i = 0; i < data.sourceNotes.size(); ++i)
    {
        const auto& n = data.sourceNotes[i];
        if (! fits (n.startStep, 0xffff) || ! fits (n.endStep, 0xffff) || ! fits (n.pitch, 0xff)
            || ! fits (n.velocity, 0xff))
        {
            result.error = "Source-library note " + juce::String ((juce::int64) i) + " does not fit the bundle format.";
            return result;
        }
    }

    PayloadOut p;
    // Magic, version and the seven counts must stay in this order, which readSections reads.
    p.out.write ("ACCOBND3", 8);
    p.u32 (data.version);
    p.count (data.representatives.size());
    p.count (data.groups.size());
    p.count (data.majorTemplates.size());
    p.count (data.minorTemplates.size());
    p.count (data.transitionScores.size());
    p.count (data.sourceEntries.size());
    p.count (data.sourceNotes.size());

    for (const auto& r : data.representatives)
    {
        p.i32 (r.id);
        // Representative texts are written as five, then reliability, then six, matching the read
        // order.
        for (auto* t : { &r.source, &r.type, &r.tonic, &r.metre, &r.mode })
            p.text (*t);
        p.f64 (r.reliability);
        for (auto* t : { &r.chordStyle, &r.newLabel, &r.progressionStyle, &r.pattern, &r.rhythm, &r.scoreText })
            p.text (*t);
        p.i32 (r.cycle);
        p.numberGrid (r.barsRootDegrees);
        p.textGrid (r.barsTokens);
    }

    for (const auto& g : data.groups)
    {
        p.i32 (g.id);
        p.count (g.variants.size());
        for (const auto& v : g.variants)
        {
            for (auto* t : { &v.source, &v.type, &v.tonic, &v.metre, &v.mode })
                p.text (*t);
            p.f64 (v.reliability);
            for (auto* t : { &v.chordStyle, &v.newLabel, &v.progressionStyle, &v.pattern, &v.rhythm })
                p.text (*t);
            p.textGrid (v.barsTokens);
        }
    }

    // Major templates go before minor, as in the header counts.
    p.templates (data.majorTemplates);
    p.templates (data.minorTemplates);

    for (const auto& s : data.transitionScores)
    {
        p.numberList (s.rootDegrees);
        p.f64 (s.score);
    }

    for (const auto& e : data.sourceEntries)
    {
        p.text (e.name);
        p.u32 (e.firstNote);
        p.u32 (e.noteCount);
    }

    // The casts cannot lose bits here because every note passed fits above.
    for (const auto& n : data.sourceNotes)
    {
        p.u16 (static_cast<std::uint16_t> (n.startStep));
        p.u16 (static_cast<std::uint16_t> (n.endStep));
        p.u8 (static_cast<std::uint8_t> (n.pitch));
        p.u8 (static_cast<std::uint8_t> (n.velocity));
    }

    p.out.flush();
    // Only the written byte count is copied into the result.
    result.bytes.replaceAll (p.block.getData(), p.out.getDataSize());
    result.ok = true;
    return result;
}

AccoBundleBytes gzipAccoPayload (const void* payload, size_t size)
{
    AccoBundleBytes result;
    z_stream zs {};
    // 15 window bits + 16: a gzip wrapper; memory level 8 and the default strategy are fixed so
    // the output depends on the payload alone.
    if (deflateInit2 (&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        result.error = "Could not start gzip compression.";
        return result;
    }

    // A zero time stamp and the fixed OS byte 255 ("unknown" in gzip) keep the header free of
    // values from the machine or the moment of writing.
    gz_header header {};
    header.time = 0;
    header.os = 255;
    deflateSetHeader (&zs, &header);

    juce::MemoryOutputStream out (result.bytes, false);
    auto* next = static_cast<const Bytef*> (payload);
    // A null payload is treated as empty and still produces a complete gzip stream.
    size_t left = payload != nullptr ? size : 0;
    std::vector<Bytef> chunk (1 << 16);
    int status = Z_OK;

    for (;;)
    {
        if (zs.avail_in == 0 && left > 0)
        {
            const auto take = static_cast<uInt> (std::min<size_t> (left, 1u << 30));
            zs.next_in = const_cast<Bytef*> (next);
            zs.avail_in = take;
            next += take;
            left -= take;
        }
        zs.next_out = chunk.data();
        zs.avail_out = static_cast<uInt> (chunk.size());
        // Z_FINISH is requested only once the last input piece has been handed to zlib.
        status = deflate (&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        out.write (chunk.data(), chunk.size() - zs.avail_out);
        // Z_OK and Z_BUF_ERROR mean there is more to do. Z_STREAM_END, or any error, ends the
        // loop.
        if (status != Z_OK && status != Z_BUF_ERROR)
            break;
    }

    deflateEnd (&zs);
    out.flush();
    // Only a stream that reached its end counts, and on failure no partial bytes are returned.
    if (status != Z_STREAM_END)
    {
        result.bytes.reset();
        result.error = "Gzip compression of the bundle failed.";
        return result;
    }
    result.bytes.setSize (out.getDataSize());
    result.ok = true;
    return result;
}

AccoBundleBytes writeAccoBundle (const AccoBundleData& data)
{
    // A failed payload is returned as is, carrying its note error.
    auto payload = writeAccoPayload (data);
    if (! payload.ok)
        return payload;
    return gzipAccoPayload (payload.bytes.getData(), payload.bytes.getSize());
}

bool writeAccoBundleFile (const AccoBundleData& data, const juce::File& file, juce::String& error)
{
    const auto bundle = writeAccoBundle (data);
    if (! bundle.ok)
    {
        error = bundle.error;
        return false;
    }

    // The temporary file sits beside the target. On any early return it is deleted and the target
    // is left untouched.
    juce::TemporaryFile temp (file);
    {
        // The inner scope closes the output stream before the temporary file replaces the target.
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (bundle.bytes.getData(), bundle.bytes.getSize()))
        {
            error = "Could not write " + temp.getFile().getFullPathName() + ".";
            return false;
        }
        out.flush();
        if (out.getStatus().failed())
        {
            error = "Could not write " + temp.getFile().getFullPathName() + ": " + out.getStatus().getErrorMessage();
            return false;
        }
    }
    // The target changes only here, after every byte has been written and flushed.
    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "Could not replace " + file.getFullPathName() + ".";
        return false;
    }
    error = {};
    return true;
}

} // namespace corvato

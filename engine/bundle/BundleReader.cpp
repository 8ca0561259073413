/*
 * Turns the gzip resource into an AccoBundleData: inflateAccoBundle inflates the whole payload
 * into memory, and readAccoBinaryBundle walks it through a ByteSource in the writer's order
 * (magic, version, seven section counts, then each section). ByteSource reads straight from memory
 * when it can and from a scratch buffer otherwise, and it caps every reservation by the bytes
 * left. Text fields pass through textFromBytes, so no invalid UTF-8 reaches the engine, and
 * repeated short texts come from one TextPool per ByteSource. Each section reader stops at the
 * first missing byte, and readSections turns that into the truncation text of its section.
 */
#include "engine/bundle/BundleReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace corvato
{
namespace
{
// Smallest encoded size of one element of each list: a list is never reserved beyond what the
// remaining bytes could hold.
constexpr std::uint64_t minRepresentativeBytes = 4 + 5 * 4 + 8 + 6 * 4 + 4 + 4 + 4;
// With every text and list empty, a representative takes 68 bytes (id, five text lengths,
// reliability, six more text lengths, cycle, and the two grid counts). A group takes 8 bytes (id
// and variant count), a variant 52, a template 12 (weight and id count), a transition score 12
// (list count and score) and a source entry 12 (name length, first note, note count).
constexpr std::uint64_t minGroupBytes = 4 + 4;
constexpr std::uint64_t minVariantBytes = 5 * 4 + 8 + 5 * 4 + 4;
constexpr std::uint64_t minTemplateBytes = 8 + 4;
constexpr std::uint64_t minTransitionBytes = 4 + 8;
constexpr std::uint64_t minSourceEntryBytes = 4 + 4 + 4;
// Unlike the others, this is an exact size: two 16-bit steps, a pitch byte and a velocity byte.
constexpr std::uint64_t sourceNoteBytes = 6;

// When the stream cannot say how many bytes are left, lists grow as they are read instead.
constexpr std::uint32_t reserveLimitForUnknownLength = 4096;

// A text from UTF-8 bytes. Byte sequences that are not valid UTF-8 (which a damaged or badly built
// bundle may hold) become U+FFFD each, so no text handed to the engine can make the framework's
// string functions read past its end.
juce::String textFromBytes (const char* p, size_t n)
{
    // Fast path: a text that is all ASCII is valid as it stands and is handed over without a copy
    // into a std::string.
    const auto* u = reinterpret_cast<const unsigned char*> (p);
    size_t i = 0;
    while (i < n && u[i] < 0x80)
        ++i;
    if (i == n)
        return juce::String (juce::CharPointer_UTF8 (p), juce::CharPointer_UTF8 (p + n));

    // The ASCII prefix already scanned is copied once; scanning goes on from the first byte at
    // 0x80 or above.
    std::string out (p, i);
    while (i < n)
    {
        const auto c = u[i];
        if (c < 0x80)
        {
            out += static_cast<char> (c);
            ++i;
            continue;
        }
        // The lead byte fixes the sequence length. Continuation bytes 0x80 to 0xbf, the overlong
        // leads 0xc0 and 0xc1, and leads 0xf5 and above get 0 and are always replaced.
        const size_t len = (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3 : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
        // The n - i >= len test stops a sequence cut off at the end of the text from reading past
        // it.
        bool valid = len > 0 && n - i >= len;
        for (size_t k = 1; valid && k < len; ++k)
            valid = (u[i + k] & 0xc0) == 0x80;
        if (valid && len == 3)
            valid = ! (c == 0xe0 && u[i + 1] < 0xa0) && ! (c == 0xed && u[i + 1] >= 0xa0);   // overlong, surrogate
        if (valid && len == 4)
            valid = ! (c == 0xf0 && u[i + 1] < 0x90) && ! (c == 0xf4 && u[i + 1] >= 0x90);   // overlong, beyond U+10FFFF
        if (valid)
        {
            out.append (p + i, len);
            i += len;
        }
        else
        {
            // Only the bad lead byte is consumed, so its would-be continuation bytes are judged
            // again on their own. For example, bytes 'A', 0xc3, '(' give "A", U+FFFD, "(" because
            // '(' is not a continuation byte.
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return juce::String (juce::CharPointer_UTF8 (out.data()), juce::CharPointer_UTF8 (out.data() + out.size()));
}

// Equal short texts share one string buffer: an open-addressing table over the texts' bytes, so a
// repeated text costs one hash and one compare, no allocation.
class TextPool
{
public:
    // Looks up the bytes and decodes them only on their first appearance. The returned reference
    // points into a slot and stays valid until a later get grows the table and moves the slots.
    const juce::String& get (const char* p, size_t n)
    {
        // Growing happens before probing, so the table is at most half full when the probe runs
        // and an empty slot is always reached. Example: with 512 slots and 256 texts stored, (257
        // x 2) > 512, so the table grows to 1024.
        if ((count + 1) * 2 > slots.size())
            grow();
        const auto h = hashOf (p, n);
        // The slot count is always a power of two (512, then doubled), so masking with size - 1
        // wraps the index.
        auto i = static_cast<size_t> (h) & (slots.size() - 1);
        for (;; i = (i + 1) & (slots.size() - 1))
        {
            auto& slot = slots[i];
            if (! slot.used)
                break;
            if (slot.hash == h && slot.key.size() == n && std::memcmp (slot.key.data(), p, n) == 0)
                return slot.text;
        }
        // The probe stopped at an empty slot, which becomes the new entry; the hash is kept so
        // grow never rehashes the bytes.
        auto& slot = slots[i];
        slot.used = true;
        slot.hash = h;
        slot.key.assign (p, n);
        slot.text = textFromBytes (p, n);
        ++count;
        return slot.text;
    }

private:
    struct Slot
    {
        bool used = false;
        std::uint64_t hash = 0;
        std::string key;
        juce::String text;
    };

    static std::uint64_t hashOf (const char* p, size_t n)
    {
        std::uint64_t h = 1469598103934665603ull;   // FNV-1a
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<unsigned char> (p[i])) * 1099511628211ull;
        // Slots are picked from the low bits, and this folds the high bits of the hash into them.
        return h ^ (h >> 29);
    }

    void grow()
    {
        // The first call creates 512 slots; each later call doubles the count.
        std::vector<Slot> old (slots.empty() ? 512 : slots.size() * 2);
        old.swap (slots);
        for (auto& slot : old)
        {
            if (! slot.used)
                continue;
            // Entries are reinserted by linear probing from their stored hash into the new, larger
            // table.
            auto i = static_cast<size_t> (slot.hash) & (slots.size() - 1);
            while (slots[i].used)
                i = (i + 1) & (slots.size() - 1);
            slots[i] = std::move (slot);
        }
    }

    std::vector<Slot> slots;
    size_t count = 0;
};

// Reads from an input stream, directly from memory when the stream is a memory stream (the stream
// is moved on to the reader's position when the reader goes away).
class ByteSource
{
public:
    // Only a MemoryInputStream gets the direct path: reads then index its buffer and never call
    // the stream.
    explicit ByteSource (juce::InputStream& s) : stream (s)
    {
        if (auto* m = dynamic_cast<juce::MemoryInputStream*> (&s))
        {
            base = static_cast<const unsigned char*> (m->getData());
            end = m->getDataSize();
            pos = std::min (static_cast<size_t> (m->getPosition()), end);
        }
    }

    // Only the memory path tracks a position of its own, so only it writes that position back.
    // This lets a later reader on the same stream carry on after this one.
    ~ByteSource()
    {
        if (base != nullptr)
            stream.setPosition (static_cast<juce::int64> (pos));
    }

    ByteSource (const ByteSource&) = delete;
    ByteSource& operator= (const ByteSource&) = delete;

    // Bytes left, or -1 when the stream does not know.
    juce::int64 remaining()
    {
        if (base != nullptr)
            return static_cast<juce::int64> (end - pos);
        return stream.getNumBytesRemaining();
    }

    // Capacity to reserve for a list of `count` elements of at least `bytesEach` bytes: never more
    // than the bytes left could hold, so a damaged count drives no allocation; the read then fails
    // where the bytes run out, with the text of the field it was reading.
    size_t reserveFor (std::uint64_t count, std::uint64_t bytesEach)
    {
        // Example: 1,000,000 claimed representatives with 6,800 bytes left reserves 6800 / 68 =
        // 100. When the length is unknown, the reserve is at most 4096 and the list grows as it is
        // read.
        const auto left = remaining();
        const auto most = left < 0 ? std::uint64_t (reserveLimitForUnknownLength)
                                   : static_cast<std::uint64_t> (left) / bytesEach;
        return static_cast<size_t> (std::min (count, most));
    }

    // Pointer to the next n bytes (valid until the next call), or null when they are not all there.
    const unsigned char* take (size_t n)
    {
        if (base != nullptr)
        {
            // Comparing end - pos with n, rather than pos + n with end, cannot overflow for a huge
            // n.
            if (end - pos < n)
            {
                // Moving to the end makes every later read fail too, and that position is what the
                // destructor writes back.
                pos = end;
                return nullptr;
            }
            auto* p = base + pos;
            pos += n;
            return p;
        }

        // The buffer grows only by what actually arrives, whatever n claims.
        size_t done = 0;
        while (done < n)
        {
            // Reads come in pieces of at most 64 KiB, and scratch grows only to cover what has
            // arrived. A count claiming gigabytes therefore allocates no more than the stream
            // actually delivers.
            const auto chunk = std::min<size_t> (n - done, 1 << 16);
            if (scratch.size() < done + chunk)
                scratch.resize (done + chunk);
            const auto got = stream.read (scratch.data() + done, static_cast<int> (chunk));
            if (got <= 0)
                return nullptr;
            done += static_cast<size_t> (got);
        }
        // Every stream read lands at the start of scratch, so the next take overwrites this data.
        return scratch.data();
    }

    bool u32 (std::uint32_t& v) { return fixedWidth (v, 4, le32); }

    bool i32 (std::int32_t& v)
    {
        std::uint32_t u = 0;
        if (! u32 (u))
            return false;
        // The 32 bits are reinterpreted, so 0xffffffff reads as -1; this is the inverse of the
        // writer's i32.
        v = static_cast<std::int32_t> (u);
        return true;
    }

    bool f64 (double& v) { return fixedWidth (v, 8, leDouble); }

    bool text (juce::String& t)
    {
        const char* p = nullptr;
        std::uint32_t length = 0;
        if (! textBytes (p, length))
            return false;
        // The empty case skips decoding because textBytes hands back no pointer for it.
        t = length == 0 ? juce::String() : textFromBytes (p, length);
        return true;
    }

    // A text that is likely to repeat (chord tokens, labels): equal texts share one buffer.
    bool pooledText (juce::String& t)
    {
        const juce::String* pooled = nullptr;
        if (! pooledTextRef (pooled))
            return false;
        t = *pooled;
        return true;
    }

    // The same, as a reference to the shared text (valid until the next read).
    bool pooledTextRef (const juce::String*& t)
    {
        const char* p = nullptr;
        std::uint32_t length = 0;
        if (! textBytes (p, length))
            return false;
        if (length == 0)
        {
            t = &emptyText;
            return true;
        }
        // Texts longer than 24 bytes are not pooled: they are decoded into one member that the
        // next long text overwrites.
        if (length > 24)
        {
            longText = textFromBytes (p, length);
            t = &longText;
            return true;
        }
        t = &pool.get (p, length);
        return true;
    }

    bool numberList (std::vector<double>& values)
    {
        std::uint32_t count = 0;
        if (! u32 (count))
            return false;
        values.clear();
        // Each value takes 8 bytes, so the reserve never exceeds the bytes left divided by 8.
        values.reserve (reserveFor (count, 8));
        // Read in bounded chunks so a stream of unknown length never drives a large buffer.
        std::uint32_t done = 0;
        while (done < count)
        {
            // 8192 doubles make 64 KiB, which matches the piece size take reads on a stream.
            const auto n = std::min<std::uint32_t> (count - done, 8192);
            auto* p = take (static_cast<size_t> (n) * 8);
            if (p == nullptr)
                return false;
            for (std::uint32_t i = 0; i < n; ++i)
                values.push_back (leDouble (p + 8 * i));
            done += n;
        }
        return true;
    }

    bool numberGrid (std::vector<std::vector<double>>& rows)
    {
        std::uint32_t count = 0;
        if (! u32 (count))
            return false;
        rows.clear();
        // Each row is at least its own 4-byte count, hence 4 bytes per row for the reserve.
        rows.reserve (reserveFor (count, 4));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            rows.emplace_back();
            if (! numberList (rows.back()))
                return false;
        }
        return true;
    }

    bool textGrid (std::vector<juce::StringArray>& rows)
    {
        std::uint32_t count = 0;
        if (! u32 (count))
            return false;
        rows.clear();
        // Each row is at least its 4-byte cell count; each cell is at least its 4-byte text
        // length.
        rows.reserve (reserveFor (count, 4));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::uint32_t cells = 0;
            if (! u32 (cells))
                return false;
            rows.emplace_back();
            auto& row = rows.back();
            // The reserve is clamped to 1 << 30 because StringArray takes an int capacity.
            row.ensureStorageAllocated (static_cast<int> (std::min<size_t> (reserveFor (cells, 4), 1u << 30)));
            for (std::uint32_t c = 0; c < cells; ++c)
            {
                const juce::String* t = nullptr;
                if (! pooledTextRef (t))
                    return false;
                row.add (*t);
            }
        }
        return true;
    }

    // Public and static so inflateAccoBundle can read the gzip trailer's size field with it. The
    // bytes are assembled by shifting, so the result does not depend on the host's byte order.
    static std::uint32_t le32 (const unsigned char* p)
    {
        return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
             | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
    }

    static double leDouble (const unsigned char* p)
    {
        // The low word comes first. memcpy moves the bit pattern into the double without breaking
        // aliasing rules.
        const auto bits = static_cast<std::uint64_t> (le32 (p)) | (static_cast<std::uint64_t> (le32 (p + 4)) << 32);
        double v = 0.0;
        std::memcpy (&v, &bits, sizeof v);
        return v;
    }

private:
    // A value of `n` bytes decoded by `decode`.
    template <typename Value>
    bool fixedWidth (Value& v, size_t n, Value (*decode) (const unsigned char*))
    {
        auto* p = take (n);
        if (p == nullptr)
            return false;
        v = decode (p);
        return true;
    }

    // A length-prefixed text's bytes: `p` points at `length` bytes (valid until the next read), or is
    // null when the text is empty.
    bool textBytes (const char*& p, std::uint32_t& length)
    {
        if (! u32 (length))
            return false;
        // An empty text reads no bytes beyond its length, which keeps take from being called with
        // 0.
        if (length == 0)
        {
            p = nullptr;
            return true;
        }
        p = reinterpret_cast<const char*> (take (length));
        return p != nullptr;
    }

    juce::InputStream& stream;
    const unsigned char* base = nullptr;
    size_t pos = 0, end = 0;
    std::vector<unsigned char> scratch;
    TextPool pool;
    // emptyText and longText live as long as the ByteSource, so pooledTextRef can return pointers
    // to them.
    const juce::String emptyText;
    juce::String longText;
};

// The field order must match writeAccoPayload exactly. && stops at the first field that fails, so
// r is left partly filled, and readSections then discards the data. source goes through text, the
// rest through the pool.
bool readRepresentative (ByteSource& in, AccoRepresentative& r)
{
    return in.i32 (r.id) && in.text (r.source) && in.pooledText (r.type) && in.pooledText (r.tonic)
        && in.pooledText (r.metre) && in.pooledText (r.mode) && in.f64 (r.reliability)
        && in.pooledText (r.chordStyle) && in.pooledText (r.newLabel) && in.pooledText (r.progressionStyle)
        && in.pooledText (r.pattern) && in.pooledText (r.rhythm) && in.pooledText (r.scoreText)
        && in.i32 (r.cycle) && in.numberGrid (r.barsRootDegrees) && in.textGrid (r.barsTokens);
}

// Same order as the writer's variant loop. The variant carries no id or cycle, scoreText or
// root-degree grid, and groupId is set by the caller.
bool readVariant (ByteSource& in, AccoVariant& v)
{
    return in.text (v.source) && in.pooledText (v.type) && in.pooledText (v.tonic) && in.pooledText (v.metre)
        && in.pooledText (v.mode) && in.f64 (v.reliability) && in.pooledText (v.chordStyle)
        && in.pooledText (v.newLabel) && in.pooledText (v.progressionStyle) && in.pooledText (v.pattern)
        && in.pooledText (v.rhythm) && in.textGrid (v.barsTokens);
}

bool readTemplates (ByteSource& in, std::uint32_t count, std::vector<AccoConcatTemplate>& list)
{
    // Appends after any templates already in the list, and the reserve is sized the same way.
    list.reserve (list.size() + in.reserveFor (count, minTemplateBytes));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        AccoConcatTemplate t;
        std::uint32_t ids = 0;
        if (! in.f64 (t.weight) || ! in.u32 (ids))
            return false;
        t.representativeIds.reserve (in.reserveFor (ids, 4));
        for (std::uint32_t k = 0; k < ids; ++k)
        {
            std::int32_t id = 0;
            if (! in.i32 (id))
                return false;
            t.representativeIds.push_back (id);
        }
        list.push_back (std::move (t));
    }
    return true;
}

bool readSourceNotes (ByteSource& in, std::uint32_t count, std::vector<AccoSourceNote>& notes)
{
    notes.reserve (in.reserveFor (count, sourceNoteBytes));
    std::uint32_t done = 0;
    while (done < count)
    {
        // 16384 notes per piece is 98,304 bytes. Example bytes 0x10 0x00 0x20 0x00 0x3c 0x64 give
        // startStep 16, endStep 32, pitch 60 and velocity 100.
        const auto n = std::min<std::uint32_t> (count - done, 16384);
        auto* p = in.take (static_cast<size_t> (n) * sourceNoteBytes);
        if (p == nullptr)
            return false;
        for (std::uint32_t i = 0; i < n; ++i, p += sourceNoteBytes)
        {
            AccoSourceNote note;
            note.startStep = static_cast<std::int32_t> (p[0] | (p[1] << 8));
            note.endStep = static_cast<std::int32_t> (p[2] | (p[3] << 8));
            note.pitch = p[4];
            note.velocity = p[5];
            notes.push_back (note);
        }
        done += n;
    }
    return true;
}

// Reads everything after the magic. Returns the failure text, or an empty text on success.
const char* readSections (ByteSource& in, AccoBundleData& data)
{
    // Returns a string literal rather than a juce::String; the caller treats an empty literal as
    // success.
    if (! in.u32 (data.version))
        return "Acco binary bundle is truncated at version.";

    std::uint32_t counts[7] {};
    for (auto& c : counts)
        if (! in.u32 (c))
            return "Acco binary bundle is truncated at section counts.";
    // The counts come in the fixed order written by writeAccoPayload, and each sizes one section
    // below.
    const auto [repCount, groupCount, majorCount, minorCount, transitionCount, entryCount, noteCount] = counts;

    constexpr auto repText = "Acco binary bundle is truncated in representatives.";
    data.representatives.reserve (in.reserveFor (repCount, minRepresentativeBytes));
    for (std::uint32_t i = 0; i < repCount; ++i)
    {
        // Each element is appended before it is filled, so on failure the last element is partial;
        // the whole data is then dropped by the caller.
        data.representatives.emplace_back();
        if (! readRepresentative (in, data.representatives.back()))
            return repText;
    }

    constexpr auto groupText = "Acco binary bundle is truncated in progression groups.";
    constexpr auto variantText = "Acco binary bundle is truncated in progression variants.";
    data.groups.reserve (in.reserveFor (groupCount, minGroupBytes));
    for (std::uint32_t i = 0; i < groupCount; ++i)
    {
        data.groups.emplace_back();
        auto& group = data.groups.back();
        std::uint32_t variantCount = 0;
        if (! in.i32 (group.id) || ! in.u32 (variantCount))
            return groupText;
        group.variants.reserve (in.reserveFor (variantCount, minVariantBytes));
        for (std::uint32_t v = 0; v < variantCount; ++v)
        {
            group.variants.emplace_back();
            auto& variant = group.variants.back();
            // Variants carry no group id in the payload, so each takes the id of the group it is
            // read under.
            variant.groupId = group.id;
            if (! readVariant (in, variant))
                return variantText;
        }
    }

    constexpr auto templateText = "Acco binary bundle is truncated in concat templates.";
    // Major templates come first, then minor, each into its own list; either running short gives
    // the same text.
    if (! readTemplates (in, majorCount, data.majorTemplates) || ! readTemplates (in, minorCount, data.minorTemplates))
        return templateText;

    constexpr auto transitionText = "Acco binary bundle is truncated in transition scores.";
    data.transitionScores.reserve (in.reserveFor (transitionCount, minTransitionBytes));
    for (std::uint32_t i = 0; i < transitionCount; ++i)
    {
        data.transitionScores.emplace_back();
        auto& score = data.transitionScores.back();
        // A transition score is a root-degree list followed by its score.
        if (! in.numberList (score.rootDegrees) || ! in.f64 (score.score))
            return transitionText;
    }

    constexpr auto entryText = "Acco binary bundle is truncated in source-library entries.";
    data.sourceEntries.reserve (in.reserveFor (entryCount, minSourceEntryBytes));
    for (std::uint32_t i = 0; i < entryCount; ++i)
    {
        data.sourceEntries.emplace_back();
        auto& entry = data.sourceEntries.back();
        // firstNote and noteCount are read as given; nothing here checks them against the notes
        // section.
        if (! in.text (entry.name) || ! in.u32 (entry.firstNote) || ! in.u32 (entry.noteCount))
            return entryText;
    }

    if (! readSourceNotes (in, noteCount, data.sourceNotes))
        return "Acco binary bundle is truncated in source-library notes.";

    // An empty literal marks success.
    return "";
}
} // namespace

// Inflates all of it into one block, and fails if the data is null or empty or if the result is
// empty.
std::optional<juce::MemoryBlock> inflateAccoBundle (const void* data, size_t size, juce::String& error)
{
    if (data == nullptr || size == 0)
    {
        error = "Bundled Acco binary data is empty.";
        return std::nullopt;
    }

    z_stream zs {};
    // Window bits 15 + 16 make zlib accept only a gzip wrapper.
    if (inflateInit2 (&zs, 15 + 16) != Z_OK)
    {
        error = "Bundled Acco binary data could not be inflated.";
        return std::nullopt;
    }

    auto* in = static_cast<const unsigned char*> (data);
    // The gzip trailer's size field only sizes the first allocation, and never beyond a modest
    // multiple of the input (the block doubles when the payload is larger).
    size_t capacity = size * 4 + 1024;
    // 18 bytes is the smallest gzip member (10-byte header, 8-byte trailer), and its last 4 bytes
    // hold the stated size. Example: 1000 input bytes stating 5000 start at 5001 bytes. A stated
    // 4,000,000,000 is capped at 1000 x 16 + 65536 = 81,536.
    if (size >= 18)
    {
        const auto stated = static_cast<size_t> (ByteSource::le32 (in + size - 4));
        capacity = std::max<size_t> (1024, std::min<size_t> (stated + 1, size * 16 + 65536));
    }

    juce::MemoryBlock out (capacity, false);
    size_t produced = 0, consumed = 0;
    int status = Z_OK;

    for (;;)
    {
        // avail_in is a uInt, so input is handed over in pieces of at most 1 GiB, each time the
        // previous piece is used up.
        if (zs.avail_in == 0 && consumed < size)
        {
            const auto take = static_cast<uInt> (std::min<size_t> (size - consumed, 1u << 30));
            zs.next_in = const_cast<Bytef*> (in + consumed);
            zs.avail_in = take;
            consumed += take;
        }
        // When the output is full, the block doubles and the position is recomputed, because
        // setSize may move the data.
        if (produced == out.getSize())
            out.setSize (out.getSize() * 2, false);
        zs.next_out = static_cast<Bytef*> (out.getData()) + produced;
        zs.avail_out = static_cast<uInt> (std::min<size_t> (out.getSize() - produced, 1u << 30));
        const auto before = zs.avail_out;
        status = inflate (&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;

        if (status == Z_STREAM_END)
            break;
        if (status == Z_OK)
            continue;
        // Z_BUF_ERROR with no output room only means the block is full; the top of the loop
        // doubles it.
        if (status == Z_BUF_ERROR && zs.avail_out == 0)
            continue;   // no room left: the block grows above
        // All input has been fed and zlib still wants more, so the stream ends before its end
        // marker.
        if (status == Z_BUF_ERROR && zs.avail_in == 0 && consumed == size)
        {
            inflateEnd (&zs);
            error = "Bundled Acco binary data is corrupt: the gzip stream is cut short.";
            return std::nullopt;
        }
        if (status == Z_MEM_ERROR)
        {
            inflateEnd (&zs);
            throw std::bad_alloc();
        }
        const juce::String reason (zs.msg != nullptr ? zs.msg : "inflation failed");
        inflateEnd (&zs);
        error = "Bundled Acco binary data is corrupt: " + reason + ".";
        return std::nullopt;
    }

    inflateEnd (&zs);
    // A gzip stream that inflates to zero bytes is refused, and the block is then trimmed to what
    // was produced.
    if (produced == 0)
    {
        error = "Bundled Acco binary decompressed to an empty payload.";
        return std::nullopt;
    }
    out.setSize (produced, false);
    return out;
}

std::optional<AccoBundleData> decompressAccoBundle (const void* data, size_t size, juce::String& error)
{
    auto payload = inflateAccoBundle (data, size, error);
    if (! payload)
        return std::nullopt;
    // The stream reads the inflated block in place and is a memory stream, so ByteSource takes its
    // direct path. Texts are copied into juce::String while reading, so the result does not depend
    // on payload once this returns.
    juce::MemoryInputStream stream (payload->getData(), payload->getSize(), false);
    return readAccoBinaryBundle (stream, error);
}

std::optional<AccoBundleData> readAccoBinaryBundle (juce::InputStream& stream, juce::String& error)
{
    ByteSource in (stream);
    // The first 8 bytes must equal the writer's magic exactly.
    auto* magic = in.take (8);
    if (magic == nullptr)
    {
        error = "Acco binary bundle is truncated at header.";
        return std::nullopt;
    }
    if (std::memcmp (magic, "ACCOBND3", 8) != 0)
    {
        error = "Acco binary bundle header is invalid.";
        return std::nullopt;
    }

    AccoBundleData data;
    // The returned literal becomes a juce::String here, and an empty one means every section was
    // read.
    const juce::String failure (readSections (in, data));
    if (failure.isNotEmpty())
    {
        error = failure;
        return std::nullopt;
    }
    error = {};
    return data;
}

bool readBundleText (juce::InputStream& stream, juce::String& text)
{
    // Each field reader builds its own ByteSource, so pooling starts fresh per call. The
    // destructor leaves a memory stream positioned just after the field.
    ByteSource in (stream);
    return in.text (text);
}

bool readNumberList (juce::InputStream& stream, std::vector<double>& values)
{
    ByteSource in (stream);
    return in.numberList (values);
}

bool readNumberGrid (juce::InputStream& stream, std::vector<std::vector<double>>& rows)
{
    ByteSource in (stream);
    return in.numberGrid (rows);
}

bool readTextGrid (juce::InputStream& stream, std::vector<juce::StringArray>& rows)
{
    ByteSource in (stream);
    return in.textGrid (rows);
}

bool readConcatTemplates (juce::InputStream& stream, std::uint32_t count, std::vector<AccoConcatTemplate>& templates)
{
    ByteSource in (stream);
    return readTemplates (in, count, templates);
}

} // namespace corvato
